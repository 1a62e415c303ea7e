// Which sessions this page has sent a prompt to: a session that needs the user
// after the user's own prompt is news worth a notification.
export function sessionKey(node: string, identifier: string): string {
  return `${node}/${identifier}`;
}

const promptedSessions = new Set<string>();

export function markPrompted(node: string, identifier: string): void {
  promptedSessions.add(sessionKey(node, identifier));
}

export function wasPrompted(node: string, identifier: string): boolean {
  return promptedSessions.has(sessionKey(node, identifier));
}
