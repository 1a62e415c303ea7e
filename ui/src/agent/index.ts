export * from "./client";
export * from "./errors";
export * from "./path";
export * from "./read";
export * from "./events";
