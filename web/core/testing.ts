// Test hooks only: puts every engine module back to the state of a freshly loaded page.
import { resetApiKeyForTests } from "./api-key";
import { resetBootForTests } from "./boot";
import { resetKeyRecoveryForTests } from "./key-recovery";
import { seenLinkTokens } from "./links";
import { resetPunchFlagsForTests } from "./punch";
import { resetStateForTests } from "./state";
import { resetStoreBackendForTests, type StoreBackend } from "./store-backend";

export function resetEngineForTests(store?: StoreBackend): void {
  resetBootForTests();
  resetPunchFlagsForTests();
  resetApiKeyForTests();
  resetKeyRecoveryForTests();
  seenLinkTokens.clear();
  resetStoreBackendForTests(store);
  resetStateForTests();
}
