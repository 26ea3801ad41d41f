// The document's side of the native bridge: a typed face over the object
// that the shell injects before the document's script runs.

export interface HorvantShell {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): number;
  unlisten(id: number): void;
}

declare global {
  interface Window {
    horvantShell?: HorvantShell;
  }
}

function shellObject(): HorvantShell | undefined {
  if (typeof window === "undefined") return undefined;
  return window.horvantShell;
}

export function hasShellBridge(): boolean {
  return shellObject() !== undefined;
}

function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (typeof reason === "string") return new Error(reason);
  if (reason && typeof reason === "object" && "message" in reason) {
    return new Error(String((reason as { message: unknown }).message));
  }
  return new Error(String(reason));
}

// Rejects with an Error whose message is the shell's error text.
export async function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const shell = shellObject();
  if (!shell) throw new Error("native shell not available");
  try {
    return (await shell.invoke(command, args ?? {})) as T;
  } catch (reason) {
    throw asError(reason);
  }
}

export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const shell = shellObject();
  if (!shell) throw new Error("native shell not available");
  const id = shell.listen(event, (payload) => handler(payload as T));
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    shell.unlisten(id);
  };
}
