// Test hooks only: puts every engine module back to the state of a freshly loaded page.
import { resetApiKeyForTests } from "../storage/api-key";
import { resetBootForTests } from "../boot/boot";
import { resetPunchLineForTests } from "../connection/punch-line";
import { answerReplaceQuestion } from "../connection/connection";
import { resetKeyRecoveryForTests } from "../connection/key-recovery";
import { seenLinkTokens } from "../connection/links";
import { resetPunchFlagsForTests } from "../punches/punch";
import { resetLedgerForTests } from "../punches/ledger";
import { resetStateForTests } from "../app-state/app-state";
import { resetTrayForTests } from "../app-state/tray";
import { resetStoreBackendForTests, type StoreBackend } from "../storage/store-backend";
import { resetUnreadableForTests } from "../storage/stored-unread";

export function resetEngineForTests(store?: StoreBackend): void {
  resetBootForTests();
  resetPunchLineForTests();
  answerReplaceQuestion(false);
  resetPunchFlagsForTests();
  resetApiKeyForTests();
  resetKeyRecoveryForTests();
  seenLinkTokens.clear();
  resetStoreBackendForTests(store);
  resetUnreadableForTests();
  resetStateForTests();
  resetLedgerForTests();
  resetTrayForTests();
}
