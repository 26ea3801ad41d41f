import { keyLockedText, keyUnreadableText } from "../../core/storage/api-key";
import type { NoticeTone } from "../ui/Notice";

export interface ClockNotice {
  key: string;
  tone: NoticeTone;
  text: string;
}

export interface ClockNoticeInput {
  online: boolean;
  queued: number;
  /** Queued punches in the store that this version cannot read. */
  unreadable: number;
  /** The store holds queue content that cannot even be counted (a queue that is no list). */
  unreadableUncounted?: boolean;
  skewWarning: string | null;
  rejectedToday: number;
  error: string | null;
  keyUnreadable?: boolean;
  /** With `keyUnreadable`: its keyring is locked. */
  keyLocked?: boolean;
}

function connectionText(online: boolean, n: number): string | null {
  if (online) {
    return n > 0 ? `${n} ${n === 1 ? "Buchung wird" : "Buchungen werden"} \u00fcbertragen \u2026` : null;
  }
  if (n > 0) return `Offline, ${n} ${n === 1 ? "Buchung wartet" : "Buchungen warten"} auf die \u00dcbertragung.`;
  return "Offline, Buchungen werden zwischengespeichert.";
}

function unreadableText(n: number): string {
  return n === 1
    ? "1 gespeicherte Buchung kann nicht gelesen werden und wird nicht \u00fcbertragen."
    : `${n} gespeicherte Buchungen k\u00f6nnen nicht gelesen werden und werden nicht \u00fcbertragen.`;
}

const uncountedText =
  "Gespeicherte Buchungen k\u00f6nnen nicht gelesen werden; sie bleiben gespeichert und werden nicht \u00fcbertragen.";

function waitingText(n: number): string | null {
  if (n === 0) return null;
  return `${n} ${n === 1 ? "Buchung wartet" : "Buchungen warten"} auf die \u00dcbertragung.`;
}

function rejectedText(n: number): string {
  const start = n === 1 ? "Eine Stempelung wurde" : `${n} Stempelungen wurden`;
  return `${start} abgelehnt, Details unter \u201eHeute".`;
}

/** The notices under the clock card, in the order they are shown. */
export function clockNotices({
  online,
  queued,
  unreadable,
  unreadableUncounted = false,
  skewWarning,
  rejectedToday,
  error,
  keyUnreadable = false,
  keyLocked = false,
}: ClockNoticeInput): ClockNotice[] {
  const notices: ClockNotice[] = [];
  if (keyUnreadable) notices.push({ key: "key", tone: "amber", text: keyLocked ? keyLockedText : keyUnreadableText });
  // Without the key nothing is being sent, online or not.
  const connection = keyUnreadable ? waitingText(queued) : connectionText(online, queued);
  if (connection) notices.push({ key: "connection", tone: "amber", text: connection });
  // Content that cannot be counted makes any count too low: it is told without one.
  if (unreadableUncounted) notices.push({ key: "unreadable", tone: "amber", text: uncountedText });
  else if (unreadable > 0) notices.push({ key: "unreadable", tone: "amber", text: unreadableText(unreadable) });
  if (skewWarning) notices.push({ key: "skew", tone: "amber", text: skewWarning });
  if (rejectedToday > 0 && !error) notices.push({ key: "rejected", tone: "red", text: rejectedText(rejectedToday) });
  if (error) notices.push({ key: "error", tone: "red", text: error });
  return notices;
}
