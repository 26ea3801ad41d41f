// A recording stand-in for the shell's bridge and services, for tests of the
// engine's shell paths. HTTP goes to the real network through fetch.
type Call = [string, ...unknown[]];

export const fake = {
  file: new Map<string, unknown>(),
  /** Earlier values of keys that the file names twice, as the shell reports them. */
  shadowed: new Map<string, unknown[]>(),
  calls: [] as Call[],
  listeners: new Map<string, (payload: unknown) => void>(),
  fail: {} as Record<string, Error | undefined>,
  answers: {} as Record<string, unknown>,
  /** A call of this name waits for its gate before it is answered. */
  gates: new Map<string, Promise<void>>(),
  /** Called with each call as it is made, before it is answered. */
  observe: null as ((call: Call) => void) | null,
  /**
   * The states the status icon showed, in order, as the shell applies them: one sent with
   * `afterWrite` once every store.save made before it is answered, and every later one after it.
   */
  tray: [] as unknown[],
  reset(): void {
    this.observe = null;
    this.tray.length = 0;
    openSaves.clear();
    trayOrder = Promise.resolve();
    this.file.clear();
    this.shadowed.clear();
    this.calls.length = 0;
    this.listeners.clear();
    this.gates.clear();
    for (const k of Object.keys(this.fail)) delete this.fail[k];
    for (const k of Object.keys(this.answers)) delete this.answers[k];
  },
  names(): string[] {
    return this.calls.map((c) => c[0]);
  },
  emit(event: string, payload: unknown): void {
    this.listeners.get(event)?.(payload);
  },
};

const openSaves = new Set<Promise<unknown>>();
let trayOrder: Promise<unknown> = Promise.resolve();

function showTray(args: unknown): void {
  const { afterWrite, ...flags } = args as { afterWrite?: boolean };
  const before = afterWrite === true ? [...openSaves] : [];
  trayOrder = trayOrder.then(() => Promise.allSettled(before)).then(() => fake.tray.push(flags));
}

async function call(name: string, ...args: unknown[]): Promise<unknown> {
  fake.calls.push([name, ...args]);
  fake.observe?.([name, ...args]);
  const gate = fake.gates.get(name);
  if (gate !== undefined) await gate;
  const failure = fake.fail[name];
  if (failure) throw failure;
  return fake.answers[name];
}

export const bridgeModule = {
  hasShellBridge: () => true,
  invoke: async () => {
    throw new Error("unexpected invoke");
  },
  listen: async (event: string, handler: (payload: unknown) => void) => {
    await call("listen", event);
    fake.listeners.set(event, handler);
    return () => fake.listeners.delete(event);
  },
};

export const shellModule = {
  shellStore: {
    load: (options: unknown) => call("store.load", options),
    get: async (key: string) => {
      await call("store.get", key);
      return fake.file.get(key);
    },
    read: async (key: string) => {
      await call("store.get", key);
      const shadowed = fake.shadowed.get(key);
      return { exists: fake.file.has(key), value: fake.file.get(key), ...(shadowed ? { shadowed } : {}) };
    },
    set: async (key: string, value: unknown, options: { keepEarlier?: boolean } = {}) => {
      if (options.keepEarlier === true) {
        await call("store.set", key, value, { keepEarlier: true });
        if (fake.file.has(key)) fake.shadowed.set(key, [...(fake.shadowed.get(key) ?? []), fake.file.get(key)]);
      } else {
        await call("store.set", key, value);
      }
      fake.file.set(key, structuredClone(value));
    },
    append: async (key: string, value: unknown) => {
      await call("store.append", key, value);
      // The shell's store holds the defaults the document loaded it with: a list key is a list.
      const list = fake.file.has(key) ? fake.file.get(key) : [];
      if (!Array.isArray(list)) throw new Error(`the value of ${key} is no list`);
      fake.file.set(key, [...list, structuredClone(value)]);
    },
    delete: async (key: string) => {
      await call("store.delete", key);
      // As the shell does: a key deleted takes its earlier values in the file with it.
      fake.shadowed.delete(key);
      return fake.file.delete(key);
    },
    save: async () => {
      const done = call("store.save");
      openSaves.add(done);
      try {
        await done;
      } finally {
        openSaves.delete(done);
      }
    },
  },
  apiKeyCommands: {
    get: (unlock?: boolean) => (unlock ? call("get_api_key", { unlock }) : call("get_api_key")),
    set: (apiKey: string) => call("set_api_key", apiKey),
    delete: () => call("delete_api_key"),
  },
  setTrayState: (args: unknown) => {
    showTray(args);
    return call("set_tray_state", args);
  },
  shellLinks: { getCurrent: () => call("links.get_current") },
  shellAutostart: {
    enable: () => call("autostart.enable"),
    disable: () => call("autostart.disable"),
    isEnabled: () => call("autostart.is_enabled"),
  },
  shellNotifications: {
    isPermissionGranted: () => call("notification.is_permission_granted"),
    requestPermission: () => call("notification.request_permission"),
    notify: (options: unknown) => call("notification.notify", options),
  },
  shellOpenUrl: (url: string) => call("opener.open_url", url),
  shellSetAlwaysOnTop: (on: boolean) => call("window.set_always_on_top", on),
  shellFetch: async (url: string, init: { method: string; headers: [string, string][]; body?: string; signal?: AbortSignal }) => {
    fake.calls.push(["http.fetch", init.method, url]);
    return fetch(url, init);
  },
};
