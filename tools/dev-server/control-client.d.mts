export interface ReceivedRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  rawHeaders: [string, string][];
  body: string | null;
  at: string;
}

export interface FaultSpec {
  kind: "delay" | "drop" | "hang" | "stall" | "respond" | "missing";
  path?: string;
  method?: string;
  times?: number;
  delayMs?: number;
  status?: number;
  body?: unknown;
  contentType?: string;
}

export interface ControlClient {
  reset(): Promise<unknown>;
  fault(spec: FaultSpec): Promise<unknown>;
  replaceFaults(spec: FaultSpec): Promise<unknown>;
  clearFaults(): Promise<unknown>;
  requests(): Promise<ReceivedRequest[]>;
  clearRequests(): Promise<unknown>;
  createToken(options?: { token?: string; reusable?: boolean }): Promise<{ token: string; link: string }>;
  addApiKey(apiKey: string): Promise<unknown>;
  revokeApiKeys(): Promise<unknown>;
  state(): Promise<Record<string, unknown>>;
  demo(): Promise<{ apiKey: string; token: string; link: string }>;
  setClock(offsetSeconds: number): Promise<unknown>;
}

export function controlClient(baseUrl: string): ControlClient;
