// Everything the server holds, so that a reset can put it back to the seed.
import { Company } from "./company.mjs";
import { FaultTable } from "./faults.mjs";
import { KeyRing } from "./keys.mjs";

export function createDevState(now) {
  return {
    now,
    company: new Company(now),
    keys: new KeyRing(),
    faults: new FaultTable(),
    requests: [],
  };
}

export function resetDevState(state) {
  state.company = new Company(state.now);
  state.keys = new KeyRing();
  state.faults.clear();
  state.requests.length = 0;
}
