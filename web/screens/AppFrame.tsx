import { Fragment, useEffect, useState, type ComponentType } from "react";
import CalendarDays from "lucide-react/icons/calendar-days";
import Clock3 from "lucide-react/icons/clock-3";
import SettingsIcon from "lucide-react/icons/settings";
import { boot } from "../core/boot/boot";
import { isMobile } from "../core/desktop/device";
import { errorMessage } from "../core/server/error-message";
import { isConnected, updateState, useAppState, type AppTab } from "../core/app-state/app-state";
import { BootFailure } from "./BootFailure";
import { ClockScreen } from "./clock/ClockScreen";
import { ConnectScreen } from "./connect/ConnectScreen";
import { ReplaceQuestionDialog } from "./connect/ReplaceQuestionDialog";
import { headerParts } from "./header-text";
import { SettingsScreen } from "./settings/SettingsScreen";
import { TodayScreen } from "./today/TodayScreen";
import { classNames } from "./ui/class-names";
import { IsolatedParts } from "./ui/IsolatedParts";
import { Wordmark } from "./ui/Wordmark";

type TabIcon = ComponentType<{ size?: number; strokeWidth?: number; "aria-hidden"?: boolean | "true" }>;

export const tabs: ReadonlyArray<{ id: AppTab; label: string; icon: TabIcon }> = [
  { id: "clock", label: "Stempeln", icon: Clock3 },
  { id: "today", label: "Heute", icon: CalendarDays },
  { id: "settings", label: "Einstellungen", icon: SettingsIcon },
];

/** Padding on all four sides from the safe-area variables of the style sheet. */
export const safeAreaPadding = "pt-(--safe-top) pr-(--safe-right) pb-(--safe-bottom) pl-(--safe-left)";

const frameClasses = classNames("relative flex h-full flex-col bg-bg text-ink", safeAreaPadding);

function TabContent({ tab }: { tab: AppTab }) {
  if (tab === "today") return <TodayScreen />;
  if (tab === "settings") return <SettingsScreen />;
  return <ClockScreen />;
}

export function AppFrame() {
  const state = useAppState();
  const [bootFailure, setBootFailure] = useState<string | null>(null);

  useEffect(() => {
    // boot() runs once per page and hands out the same promise, so a second mount starts nothing.
    let shown = true;
    boot().catch((failure: unknown) => {
      if (shown) setBootFailure(errorMessage(failure));
    });
    return () => {
      shown = false;
    };
  }, []);

  if (!state.booted) {
    // Boot stops before the state when the stored data cannot be read; say so instead of nothing.
    if (bootFailure === null) return <div className="h-full bg-bg" />;
    return (
      <div className={frameClasses}>
        <BootFailure message={bootFailure} />
      </div>
    );
  }

  // A stored connection whose key cannot be read right now keeps its screens (and its
  // queue); the clock screen says why nothing reaches the server.
  if (!isConnected(state) && !state.keyUnreadable) {
    return (
      <div className={frameClasses}>
        <ConnectScreen />
        <ReplaceQuestionDialog />
      </div>
    );
  }

  const who = headerParts(state.organization, state.employee);
  return (
    <div className={frameClasses}>
      <header className="flex shrink-0 items-center justify-between gap-3 px-5 pt-4">
        <Wordmark size={18} />
        <span className="min-w-0 truncate text-small text-ink3">
          {who.length > 0
            ? who.map((part, i) => (
                <Fragment key={i}>
                  {i > 0 && " \u00b7 "}
                  <IsolatedParts parts={part} separator=" " />
                </Fragment>
              ))
            : "Horvant"}
        </span>
      </header>
      <main className="min-h-0 flex-1">
        <TabContent tab={state.tab} />
      </main>
      <nav aria-label="Bereiche" className="grid shrink-0 grid-cols-3 border-t border-hairline">
        {tabs.map(({ id, label, icon: Icon }) => {
          const current = state.tab === id;
          return (
            <button
              key={id}
              type="button"
              aria-current={current ? "page" : undefined}
              onClick={() => updateState({ tab: id, error: null })}
              className={classNames(
                "flex flex-col items-center justify-center gap-1 text-[11px] font-medium transition-colors",
                isMobile ? "h-15" : "h-14",
                current ? "text-ink" : "text-ink3 hover:text-ink2",
              )}
            >
              <Icon size={19} strokeWidth={1.7} aria-hidden="true" />
              <span>{label}</span>
            </button>
          );
        })}
      </nav>
      <ReplaceQuestionDialog />
    </div>
  );
}
