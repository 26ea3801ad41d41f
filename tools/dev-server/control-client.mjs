// A small client of the control surface for tests.

export function controlClient(baseUrl) {
  async function call(method, path, body) {
    const response = await fetch(`${baseUrl}/__control${path}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`control ${method} ${path}: ${JSON.stringify(json)}`);
    return json;
  }
  return {
    reset: () => call("POST", "/reset"),
    fault: (spec) => call("POST", "/faults", spec),
    replaceFaults: (spec) => call("PUT", "/faults", spec),
    clearFaults: () => call("DELETE", "/faults"),
    requests: async () => (await call("GET", "/requests")).requests,
    clearRequests: () => call("DELETE", "/requests"),
    createToken: (options = {}) => call("POST", "/tokens", options),
    addApiKey: (apiKey) => call("POST", "/api-keys", { apiKey }),
    revokeApiKeys: () => call("DELETE", "/api-keys"),
    state: () => call("GET", "/state"),
    demo: () => call("GET", "/demo"),
    setClock: (offsetSeconds) => call("POST", "/clock", { offsetSeconds }),
  };
}
