// Typed clients of the shell's services and of the program's own commands.
import { invoke } from "./bridge";

// ---- key-value store -------------------------------------------------------

export interface StoreOptions {
  path: string;
  defaults: Record<string, unknown>;
  autoSave: number;
}

export interface StoreGetReply {
  exists: boolean;
  value?: unknown;
  /** Earlier values of the key when the file names it more than once (the last one is `value`). */
  shadowed?: unknown[];
}

let storeRid: number | null = null;

function rid(): number {
  if (storeRid === null) throw new Error("store not loaded");
  return storeRid;
}

async function storeCall<T>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(`store.${operation}`, { rid: rid(), ...args });
}

export const shellStore = {
  async load(options: StoreOptions): Promise<void> {
    storeRid = await invoke<number>("store.load", {
      path: options.path,
      defaults: options.defaults,
      autoSave: options.autoSave,
    });
  },
  read(key: string): Promise<StoreGetReply> {
    return storeCall<StoreGetReply>("get", { key });
  },
  async get<T>(key: string): Promise<T | undefined> {
    const reply = await shellStore.read(key);
    return reply.exists ? (reply.value as T) : undefined;
  },
  /** With `keepEarlier` the key's current value stays in the file before the new one. */
  set(key: string, value: unknown, options: { keepEarlier?: boolean } = {}): Promise<void> {
    return storeCall<null>("set", {
      key,
      value: value === undefined ? null : value,
      ...(options.keepEarlier === true ? { keepEarlier: true } : {}),
    }).then(() => undefined);
  },
  /** Appends the value to the list the key holds; fails when the key holds no list. */
  append(key: string, value: unknown): Promise<void> {
    return storeCall<null>("set", { key, value: value === undefined ? null : value, append: true }).then(
      () => undefined,
    );
  },
  has(key: string): Promise<boolean> {
    return storeCall<boolean>("has", { key });
  },
  delete(key: string): Promise<boolean> {
    return storeCall<boolean>("delete", { key });
  },
  clear(): Promise<void> {
    return storeCall<null>("clear").then(() => undefined);
  },
  reset(): Promise<void> {
    return storeCall<null>("reset").then(() => undefined);
  },
  keys(): Promise<string[]> {
    return storeCall<string[]>("keys");
  },
  values<T = unknown>(): Promise<T[]> {
    return storeCall<T[]>("values");
  },
  entries<T = unknown>(): Promise<[string, T][]> {
    return storeCall<[string, T][]>("entries");
  },
  length(): Promise<number> {
    return storeCall<number>("length");
  },
  reload(): Promise<void> {
    return storeCall<null>("reload").then(() => undefined);
  },
  save(): Promise<void> {
    return storeCall<null>("save").then(() => undefined);
  },
};

// ---- HTTP client -----------------------------------------------------------

export interface ShellFetchInit {
  method: string;
  headers: [string, string][];
  body?: string;
  signal?: AbortSignal;
}

interface FetchHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  // The whole body (base64) when it came with the head; nothing is left to read then.
  body?: string;
}

interface BodyChunk {
  data: string; // base64
  done: boolean;
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function toBase64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The HTTP client's own time-out (nothing moved for too long) begins with this text; it
// reaches the caller as the TimeoutError that a browser's fetch gives for a time-out.
const shellTimeoutPrefix = "timed out";

function shellFailure(reason: unknown): unknown {
  if (reason instanceof Error && reason.message.startsWith(shellTimeoutPrefix)) {
    return new DOMException(reason.message, "TimeoutError");
  }
  return reason;
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The operation was aborted.", "AbortError");
}

// Settles like `call`, or rejects as soon as the signal fires: a shell that never answers
// must not hold the caller. Whoever fired the signal cancels the native side.
function untilAborted<T>(call: Promise<T>, signal?: AbortSignal): Promise<T> {
  if (!signal) return call;
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortReason(signal));
    if (signal.aborted) {
      onAbort();
    } else {
      signal.addEventListener("abort", onAbort, { once: true });
    }
    call.then(
      (value) => {
        signal.removeEventListener("abort", onAbort);
        resolve(value);
      },
      (reason: unknown) => {
        signal.removeEventListener("abort", onAbort);
        reject(signal.aborted ? abortReason(signal) : reason);
      },
    );
  });
}

// The native request of one shellFetch, cancelled at most once; the abort signal cancels it
// at every stage until its body has been read to the end.
class NativeRequest {
  private ended = false;
  private readingBody = false;

  constructor(
    readonly id: number,
    private readonly signal?: AbortSignal,
  ) {
    signal?.addEventListener("abort", this.onAbort, { once: true });
  }

  private readonly onAbort = () => this.cancel();

  startBody(): void {
    this.readingBody = true;
  }

  /** Nothing more is read or cancelled: the body is done, or there is none. */
  end(): void {
    this.ended = true;
    this.signal?.removeEventListener("abort", this.onAbort);
  }

  cancel(): void {
    if (this.ended) return;
    const operation = this.readingBody ? "http.fetch_cancel_body" : "http.fetch_cancel";
    this.end();
    void invoke(operation, { rid: this.id }).catch(() => undefined);
  }
}

function bodyStream(request: NativeRequest, signal?: AbortSignal): ReadableStream<Uint8Array> {
  request.startBody();
  return new ReadableStream<Uint8Array>({
    async pull(controller) {
      if (signal?.aborted) {
        request.cancel();
        controller.error(abortReason(signal));
        return;
      }
      try {
        const chunk = await untilAborted(
          invoke<BodyChunk>("http.fetch_read_body", { rid: request.id }),
          signal,
        );
        if (chunk.data.length > 0) controller.enqueue(fromBase64(chunk.data));
        if (chunk.done) {
          request.end();
          controller.close();
        }
      } catch (reason) {
        // A failed read leaves nothing to cancel; an abort has cancelled already.
        request.end();
        controller.error(shellFailure(reason));
      }
    },
    cancel() {
      request.cancel();
    },
  });
}

// Performs a request through the shell's HTTP client and gives a standard
// Response. Rejects on transport failure, a refused URL or abort; an abort
// while the body is read fails the read.
export async function shellFetch(url: string, init: ShellFetchInit): Promise<Response> {
  const { signal } = init;
  if (signal?.aborted) throw abortReason(signal);

  const body =
    init.body === undefined || init.body === ""
      ? null
      : toBase64(new TextEncoder().encode(init.body));
  const created = invoke<number>("http.fetch", {
    method: init.method,
    url,
    headers: init.headers,
    body,
  });
  let requestId: number;
  try {
    requestId = await untilAborted(created, signal);
  } catch (reason) {
    // Given up before the id came: the request it names is dropped once it does.
    if (signal?.aborted) {
      created.then(
        (id) => void invoke("http.fetch_cancel", { rid: id }).catch(() => undefined),
        () => undefined,
      );
    }
    throw reason;
  }

  const request = new NativeRequest(requestId, signal);
  if (signal?.aborted) {
    request.cancel();
    throw abortReason(signal);
  }

  let head: FetchHead;
  try {
    head = await untilAborted(invoke<FetchHead>("http.fetch_send", { rid: requestId }), signal);
  } catch (reason) {
    request.end();
    throw shellFailure(reason);
  }

  if (head.status < 200 || head.status > 599) {
    request.cancel();
    throw new TypeError(`unsupported HTTP status ${head.status}`);
  }
  let stream: ReadableStream<Uint8Array> | null = null;
  if (head.body !== undefined) {
    request.end();
    const bytes = fromBase64(head.body);
    if (!NULL_BODY_STATUSES.has(head.status)) {
      stream = new ReadableStream<Uint8Array>({
        start(controller) {
          if (bytes.length > 0) controller.enqueue(bytes);
          controller.close();
        },
      });
    }
  } else if (NULL_BODY_STATUSES.has(head.status)) {
    request.cancel();
  } else {
    stream = bodyStream(request, signal);
  }
  let response: Response;
  try {
    response = new Response(stream, {
      status: head.status,
      statusText: head.statusText,
      headers: head.headers,
    });
  } catch (reason) {
    // A head that makes no Response (a name or text that is no ByteString) fails the
    // fetch; the native request, its buffer and its connection go with it.
    request.cancel();
    throw reason;
  }
  Object.defineProperty(response, "url", { value: head.url });
  return response;
}

// ---- connection links ------------------------------------------------------

export const shellLinks = {
  getCurrent(): Promise<string[] | null> {
    return invoke<string[] | null>("links.get_current");
  },
};

// ---- start at login --------------------------------------------------------

export const shellAutostart = {
  enable(): Promise<void> {
    return invoke<null>("autostart.enable").then(() => undefined);
  },
  disable(): Promise<void> {
    return invoke<null>("autostart.disable").then(() => undefined);
  },
  isEnabled(): Promise<boolean> {
    return invoke<boolean>("autostart.is_enabled");
  },
};

// ---- notifications ---------------------------------------------------------

export type NotificationPermission = "granted" | "denied" | "default";

export const shellNotifications = {
  isPermissionGranted(): Promise<boolean> {
    return invoke<boolean>("notification.is_permission_granted");
  },
  requestPermission(): Promise<NotificationPermission> {
    return invoke<NotificationPermission>("notification.request_permission");
  },
  notify(options: { title: string; body: string }): Promise<void> {
    return invoke<null>("notification.notify", { title: options.title, body: options.body }).then(
      () => undefined,
    );
  },
};

// ---- URL opener and window -------------------------------------------------

export function shellOpenUrl(url: string): Promise<void> {
  return invoke<null>("opener.open_url", { url }).then(() => undefined);
}

export function shellSetAlwaysOnTop(on: boolean): Promise<void> {
  return invoke<null>("window.set_always_on_top", { value: on }).then(() => undefined);
}

// ---- the program's own commands --------------------------------------------

export const apiKeyCommands = {
  /** `unlock`: the user's own action asks, so the keyring may show its unlock prompt. */
  get(unlock = false): Promise<string | null> {
    return invoke<string | null>("get_api_key", unlock ? { unlock: true } : {});
  },
  set(apiKey: string): Promise<void> {
    return invoke<null>("set_api_key", { apiKey }).then(() => undefined);
  },
  delete(): Promise<void> {
    return invoke<null>("delete_api_key").then(() => undefined);
  },
};

/**
 * With `afterWrite` the shell applies the state once the store's disk writes asked for before it
 * have ended, and every later state after it.
 */
export function setTrayState(args: {
  running: boolean;
  paused: boolean;
  connected: boolean;
  afterWrite?: boolean;
}): Promise<void> {
  return invoke<null>("set_tray_state", {
    running: args.running,
    paused: args.paused,
    connected: args.connected,
    ...(args.afterWrite === true ? { afterWrite: true } : {}),
  }).then(() => undefined);
}
