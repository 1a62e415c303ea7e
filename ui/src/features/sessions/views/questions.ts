// Answers to an agent's question: defaults, checks and the content that is sent.
import type { QuestionField } from "@/transcript";
import { errorText } from "@/look/error-text";

export type AnswerValue = string | number | boolean | string[];
export type QuestionAnswers = Record<string, AnswerValue>;
export type QuestionProblems = Record<string, string>;

export function questionDefaults(fields: QuestionField[]): QuestionAnswers {
  const answers: QuestionAnswers = {};
  for (const field of fields) if (field.default !== null) answers[field.name] = field.default;
  return answers;
}

const isEmpty = (value: AnswerValue | undefined) =>
  value === undefined || value === "" || (Array.isArray(value) && value.length === 0);

const emailPattern = /^[^@\s]+@[^@\s]+$/;
const schemePattern = /^[a-z][a-z0-9+.-]*:/i;

function matches(pattern: string, value: string): boolean {
  try {
    return new RegExp(pattern).test(value);
  } catch {
    // A pattern that is not a valid expression is no check at all.
    return true;
  }
}

function problemOf(field: QuestionField, value: AnswerValue | undefined): string | null {
  if (isEmpty(value)) return field.required ? "Required" : null;
  switch (field.type) {
    case "string": {
      const text = String(value);
      if (field.minLength !== null && text.length < field.minLength) return `At least ${field.minLength} characters`;
      if (field.maxLength !== null && text.length > field.maxLength) return `At most ${field.maxLength} characters`;
      if (field.format === "email" && !emailPattern.test(text)) return "An email address";
      if (field.format === "uri" && !schemePattern.test(text)) return "A link";
      if (field.pattern !== "" && !matches(field.pattern, text)) return "Not in the expected form";
      return null;
    }
    case "number":
    case "integer": {
      const number = typeof value === "number" ? value : Number(value);
      if (!Number.isFinite(number)) return "A number";
      if (field.type === "integer" && !Number.isInteger(number)) return "A whole number";
      if (field.minimum !== null && number < field.minimum) return `At least ${field.minimum}`;
      if (field.maximum !== null && number > field.maximum) return `At most ${field.maximum}`;
      return null;
    }
    case "boolean":
      return typeof value === "boolean" ? null : "Yes or no";
    case "enum":
      return field.options.some((option) => option.value === value) ? null : "One of the choices";
    case "multiselect": {
      const chosen = Array.isArray(value) ? value : [];
      if (chosen.some((v) => !field.options.some((option) => option.value === v))) return "Only the choices";
      if (field.minItems !== null && chosen.length < field.minItems) return `At least ${field.minItems}`;
      if (field.maxItems !== null && chosen.length > field.maxItems) return `At most ${field.maxItems}`;
      return null;
    }
  }
}

export function validateQuestionAnswers(fields: QuestionField[], answers: QuestionAnswers): QuestionProblems {
  const problems: QuestionProblems = {};
  for (const field of fields) {
    const problem = problemOf(field, answers[field.name]);
    if (problem !== null) problems[field.name] = problem;
  }
  return problems;
}

/** The content of an accepted answer: every field that is set and not "", numbers as numbers. */
export function answerContent(fields: QuestionField[], answers: QuestionAnswers): Record<string, AnswerValue> {
  const content: Record<string, AnswerValue> = {};
  for (const field of fields) {
    const value = answers[field.name];
    if (value === undefined || value === "") continue;
    content[field.name] = (field.type === "number" || field.type === "integer") && typeof value !== "number" ? Number(value) : value;
  }
  return content;
}

/** The host of a URL, or the text itself when it is not a URL or has none. */
export function hostOf(url: string): string {
  try {
    const host = new URL(url).host;
    return host === "" ? url : host;
  } catch {
    return url;
  }
}

/** " — from this device" or " — from <name>"; nothing without a name. */
export function fromSuffix(by: string): string {
  if (by === "") return "";
  return " — from " + (by === "local" ? "this device" : by);
}

/** Thrown when the service did not take an answer: the session's failure line already says why. */
export const answerRefused = new Error("the answer was not taken");

/** A card's own failure text: nothing for an answer the service refused, else the failure's message. */
export function refusalText(failure: unknown): string {
  return failure === answerRefused ? "" : errorText(failure);
}
