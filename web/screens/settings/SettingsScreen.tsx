import { useEffect, useRef, useState } from "react";
import { disconnect } from "../../core/connection/connection";
import { isMobile, isNativeShell } from "../../core/desktop/device";
import { applyAlwaysOnTop, getAutostart, openInBrowser, setAutostart } from "../../core/desktop/system-services";
import { updateSettings } from "../../core/app-state/settings";
import { useAppState } from "../../core/app-state/app-state";
import type { Theme } from "../../core/storage/stored-state";
import { unreadableQueued } from "../../core/storage/stored-unread";
import { Button } from "../ui/Button";
import { ThemePicker } from "../ui/ThemePicker";
import { ToggleRow } from "../ui/ToggleRow";
import { IsolatedParts } from "../ui/IsolatedParts";
import { ServerText } from "../ui/ServerText";
import { listenStoreWrittenAgain } from "../../core/storage/store-backend";
import { disconnectConfirmText, failureText, saveFailedText, serverRows, versionLine } from "./settings-texts";
import { FailureText } from "./FailureText";

/** Where a setting whose write failed was changed, and what the failure says. */
interface SaveFailure {
  at: "theme" | "switches";
  text: string;
}

export function SettingsScreen() {
  const state = useAppState();
  const [confirming, setConfirming] = useState(false);
  const [autostartShown, setAutostartShown] = useState(state.settings.autostart);
  const [autostartError, setAutostartError] = useState<string | null>(null);
  const [disconnectError, setDisconnectError] = useState<string | null>(null);
  const [saveFailure, setSaveFailure] = useState<SaveFailure | null>(null);
  const footer = useRef<HTMLDivElement>(null);

  // The footer sits below the fold at this window size: bring the question and its buttons into view.
  useEffect(() => {
    if (confirming) footer.current?.scrollIntoView?.({ block: "end" });
  }, [confirming]);

  useEffect(() => {
    if (isMobile) return;
    let active = true;
    void getAutostart().then((enabled) => {
      if (active && isNativeShell) setAutostartShown(enabled);
    });
    return () => {
      active = false;
    };
  }, []);

  // The shell keeps what it could not write and writes it again later: then all is stored.
  useEffect(() => {
    let stop: (() => void) | null = null;
    let active = true;
    listenStoreWrittenAgain(() => setSaveFailure(null)).then(
      (unlisten) => {
        if (active) stop = unlisten;
        else unlisten();
      },
      () => undefined,
    );
    return () => {
      active = false;
      stop?.();
    };
  }, []);

  const storeSettings = (patch: Parameters<typeof updateSettings>[0], at: SaveFailure["at"]): Promise<void> =>
    updateSettings(patch).then(
      () => setSaveFailure(null),
      (failure: unknown) => setSaveFailure({ at, text: saveFailedText(failure) }),
    );

  const chooseTheme = (theme: Theme) => {
    void storeSettings({ theme }, "theme");
  };

  const toggleAutostart = (next: boolean) => {
    setAutostartError(null);
    setAutostart(next).then(
      (enabled) => {
        setAutostartShown(enabled);
        void storeSettings({ autostart: enabled }, "switches");
      },
      (failure: unknown) => setAutostartError(failureText(failure)),
    );
  };

  const toggleAlwaysOnTop = (next: boolean) => {
    void storeSettings({ alwaysOnTop: next }, "switches").then(() => applyAlwaysOnTop(next));
  };

  const confirmDisconnect = () => {
    setDisconnectError(null);
    disconnect().catch((failure: unknown) => setDisconnectError(failureText(failure)));
  };

  const openWebApp = (url: string) => {
    openInBrowser(url).catch((failure: unknown) => console.warn("openInBrowser fehlgeschlagen", failure));
  };

  return (
    <section className="flex h-full flex-col overflow-y-auto px-5 py-4">
      <h1 className="text-h">Einstellungen</h1>

      <div className="mt-4">
        <h2 className="label-caps">Darstellung</h2>
        <div className="mt-2">
          <ThemePicker value={state.settings.theme} onChange={chooseTheme} />
        </div>
        {saveFailure?.at === "theme" && <FailureText text={saveFailure.text} />}
      </div>

      {!isMobile && (
        <div className="mt-5 border-t border-hairline">
          <ToggleRow
            label="Beim Anmelden starten"
            hint={isNativeShell ? "Startet minimiert im Tray." : "Nur in der Desktop-App verfügbar."}
            checked={autostartShown}
            disabled={!isNativeShell}
            onChange={toggleAutostart}
          />
          <ToggleRow
            label="Immer im Vordergrund"
            checked={state.settings.alwaysOnTop}
            disabled={!isNativeShell}
            onChange={toggleAlwaysOnTop}
          />
          {autostartError && <FailureText text={autostartError} />}
          {saveFailure?.at === "switches" && <FailureText text={saveFailure.text} />}
        </div>
      )}

      <div className="mt-5">
        <h2 className="label-caps">Server</h2>
        <dl className="mt-1.5 text-table">
          {serverRows(state.baseUrl, state.employee, state.organization, state.lastSyncAt).map((row) => (
            <div key={row.label} className="flex justify-between gap-4 border-b border-hairline py-2">
              <dt className="shrink-0 text-ink3">{row.label}</dt>
              <dd className="tnum min-w-0 truncate text-ink2">
                <IsolatedParts parts={row.value} separator=" " />
              </dd>
            </div>
          ))}
        </dl>
      </div>

      {state.baseUrl && (
        <button
          type="button"
          className="mt-2 self-start text-small text-link underline-offset-3 hover:underline"
          onClick={() => openWebApp(state.baseUrl as string)}
        >
          Web-App öffnen
        </button>
      )}

      <div ref={footer} className="mt-auto pt-5">
        {confirming ? (
          <div className="flex flex-col gap-2">
            <p className="text-small text-ink2">{disconnectConfirmText(state.queue.length + unreadableQueued())}</p>
            <div className="flex gap-2">
              <Button
                variant="ghost"
                className="flex-1"
                onClick={() => {
                  setConfirming(false);
                  setDisconnectError(null);
                }}
              >
                Abbrechen
              </Button>
              <Button variant="danger" className="flex-1" onClick={confirmDisconnect}>
                Trennen
              </Button>
            </div>
            {disconnectError && (
              <p role="alert" className="text-small text-red [overflow-wrap:anywhere]">
                <ServerText text={disconnectError} />
              </p>
            )}
          </div>
        ) : (
          <Button className="w-full" onClick={() => setConfirming(true)}>
            Trennen
          </Button>
        )}
        <p className="mt-2 text-center text-small text-ink4">{versionLine(isMobile)}</p>
      </div>
    </section>
  );
}
