// Everything the server holds, so that a reset can put it back to the seed.
import { Company } from "./company.mjs";
import { FaultTable } from "./faults.mjs";
import { KeyRing } from "./keys.mjs";

export function createDevState(baseNow) {
  // The server's clock: the given one moved by `clockShiftMs`, so that tests can play a device
  // whose clock runs behind or ahead of the server's.
  const state = {
    clockShiftMs: 0,
    now: () => new Date(baseNow().getTime() + state.clockShiftMs),
    company: null,
    keys: new KeyRing(),
    faults: new FaultTable(),
    requests: [],
  };
  state.company = new Company(state.now);
  return state;
}

export function resetDevState(state) {
  state.clockShiftMs = 0;
  state.company = new Company(state.now);
  state.keys = new KeyRing();
  state.faults.clear();
  state.requests.length = 0;
}
