export interface DevServer {
  url: string;
  port: number;
  close(): Promise<void>;
}

export interface DevServerOptions {
  port?: number;
  host?: string;
  now?: () => Date;
}

export function startDevServer(options?: DevServerOptions): Promise<DevServer>;
export const demoApiKey: string;
export const demoConnectionToken: string;
