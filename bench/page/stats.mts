// Summaries of the page benchmarks' timings.

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

// The page's clock is coarse (a tenth of a millisecond in a page that is not cross-origin isolated):
// the mean of the middle 80 % keeps the resolution that a median of single steps would lose.
export function trimmedMean(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const cut = Math.floor(sorted.length / 10);
  const middle = sorted.slice(cut, sorted.length - cut);
  return middle.reduce((sum, v) => sum + v, 0) / middle.length;
}
