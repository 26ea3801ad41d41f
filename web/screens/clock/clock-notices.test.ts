import { describe, expect, it } from "vitest";
import { clockNotices, type ClockNoticeInput } from "./clock-notices";

const quiet: ClockNoticeInput = { online: true, queued: 0, unreadable: 0, skewWarning: null, rejectedToday: 0, error: null };
const keyText = "Der Schl\u00fcsselbund ist gerade nicht erreichbar \u2013 der API-Key kann nicht gelesen werden.";
const skew = "Die Uhr dieses Ger\u00e4ts geht 6 Minuten nach. Stempelzeiten werden vom Server korrigiert.";

describe("clockNotices", () => {
  it.each<[string, Partial<ClockNoticeInput>, Array<[string, string]>]>([
    ["online with an empty queue shows nothing", {}, []],
    ["one queued punch online", { queued: 1 }, [["amber", "1 Buchung wird \u00fcbertragen \u2026"]]],
    ["three queued punches online", { queued: 3 }, [["amber", "3 Buchungen werden \u00fcbertragen \u2026"]]],
    [
      "offline with one queued punch",
      { online: false, queued: 1 },
      [["amber", "Offline, 1 Buchung wartet auf die \u00dcbertragung."]],
    ],
    [
      "offline with two queued punches",
      { online: false, queued: 2 },
      [["amber", "Offline, 2 Buchungen warten auf die \u00dcbertragung."]],
    ],
    [
      "offline with an empty queue",
      { online: false },
      [["amber", "Offline, Buchungen werden zwischengespeichert."]],
    ],
    [
      "one queued punch that cannot be read",
      { unreadable: 1 },
      [["amber", "1 gespeicherte Buchung kann nicht gelesen werden und wird nicht \u00fcbertragen."]],
    ],
    [
      "two of them beside one that waits",
      { online: false, queued: 1, unreadable: 2 },
      [
        ["amber", "Offline, 1 Buchung wartet auf die \u00dcbertragung."],
        ["amber", "2 gespeicherte Buchungen k\u00f6nnen nicht gelesen werden und werden nicht \u00fcbertragen."],
      ],
    ],
    [
      "a queue in the store that is no list, beside punches of the wrong shape",
      { unreadable: 2, unreadableUncounted: true },
      [["amber", "Gespeicherte Buchungen k\u00f6nnen nicht gelesen werden; sie bleiben gespeichert und werden nicht \u00fcbertragen."]],
    ],
    ["clock skew", { skewWarning: skew }, [["amber", skew]]],
    ["the key cannot be read", { keyUnreadable: true }, [["amber", keyText]]],
    [
      "the key cannot be read, two punches wait, online or not",
      { keyUnreadable: true, queued: 2, online: false },
      [
        ["amber", keyText],
        ["amber", "2 Buchungen warten auf die \u00dcbertragung."],
      ],
    ],
    [
      "the key's keyring is locked, one punch waits: what asks to unlock it",
      { keyUnreadable: true, keyLocked: true, queued: 1 },
      [
        [
          "amber",
          "Der Schl\u00fcsselbund ist gesperrt \u2013 der API-Key kann nicht gelesen werden. Die n\u00e4chste Stempelung oder das \u00d6ffnen des Fensters fragt nach dem Entsperren; bis dahin warten die Buchungen.",
        ],
        ["amber", "1 Buchung wartet auf die \u00dcbertragung."],
      ],
    ],
    [
      "one rejected punch",
      { rejectedToday: 1 },
      [["red", 'Eine Stempelung wurde abgelehnt, Details unter \u201eHeute".']],
    ],
    [
      "two rejected punches",
      { rejectedToday: 2 },
      [["red", '2 Stempelungen wurden abgelehnt, Details unter \u201eHeute".']],
    ],
    [
      "an error hides the rejected notice",
      { rejectedToday: 2, error: "Stempelung abgelehnt: Du bist bereits eingestempelt." },
      [["red", "Stempelung abgelehnt: Du bist bereits eingestempelt."]],
    ],
    [
      "all of them in order",
      { online: false, queued: 2, skewWarning: skew, error: "Unbekannter Fehler." },
      [
        ["amber", "Offline, 2 Buchungen warten auf die \u00dcbertragung."],
        ["amber", skew],
        ["red", "Unbekannter Fehler."],
      ],
    ],
  ])("%s", (_name, input, expected) => {
    const notices = clockNotices({ ...quiet, ...input });
    expect(notices.map((n) => [n.tone, n.text])).toEqual(expected);
  });
});
