import { useState, type FormEvent } from "react";
import { connectWithKey, disconnect } from "../../core/connection/connection";
import { errorMessage } from "../../core/server/error-message";
import { unreadableQueued } from "../../core/storage/stored-unread";
import { updateState, useAppState } from "../../core/app-state/app-state";
import { Button } from "../ui/Button";
import { Notice } from "../ui/Notice";
import { ServerText } from "../ui/ServerText";
import { Wordmark } from "../ui/Wordmark";
import { disconnectConfirmText } from "../settings/settings-texts";
import { canSubmitConnect, connectIntro, connectStatusLine, defaultServerUrl } from "./connect-texts";

// A text field shows its focus by its border; the page-wide focus ring would sit on every click.
const fieldClasses =
  "h-11 w-full rounded-field border border-line bg-inset px-3 text-body text-ink outline-none " +
  "placeholder:text-ink4 focus:border-btnline";

export function ConnectScreen() {
  const state = useAppState();
  const [server, setServer] = useState(() => state.baseUrl || defaultServerUrl);
  const [key, setKey] = useState("");
  const refused = !state.connected && !!state.apiKey;
  // Discarding the access data drops the waiting punches too: as with "Trennen", say so first.
  const [confirming, setConfirming] = useState(false);
  const waiting = state.queue.length + unreadableQueued();

  const discard = () => {
    setConfirming(false);
    void disconnect().catch((failure: unknown) => updateState({ error: errorMessage(failure) }));
  };

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (state.busy || !canSubmitConnect(server, key)) return;
    connectWithKey(server, key).then(
      (connected) => {
        if (connected) setKey("");
      },
      () => undefined,
    );
  };

  return (
    <section className="flex h-full flex-col overflow-y-auto px-6 pt-10 pb-6 [&>*]:shrink-0">
      <Wordmark size={30} />
      <p className="mt-3 text-body text-ink3">{connectIntro}</p>

      {refused && (
        <div className="mt-4">
          <Notice tone="red">
            Der Server hat den gespeicherten Zugang abgelehnt. Verbinde die App neu oder{" "}
            <button
              type="button"
              className="underline underline-offset-3"
              onClick={() => (waiting > 0 ? setConfirming(true) : discard())}
            >
              verwirf die Zugangsdaten
            </button>
            .
          </Notice>
          {confirming && waiting > 0 && (
            <div className="mt-3 flex flex-col gap-2">
              <p className="text-small text-ink2">{disconnectConfirmText(waiting)}</p>
              <div className="flex gap-2">
                <Button variant="ghost" className="flex-1" onClick={() => setConfirming(false)}>
                  Abbrechen
                </Button>
                <Button variant="danger" className="flex-1" onClick={discard}>
                  Verwerfen
                </Button>
              </div>
            </div>
          )}
        </div>
      )}

      <form className="mt-8 flex flex-col gap-4" onSubmit={submit} noValidate>
        <label className="flex flex-col gap-1.5">
          <span className="text-small text-ink3">Server</span>
          <input
            type="url"
            name="baseUrl"
            inputMode="url"
            autoComplete="off"
            autoCorrect="off"
            autoCapitalize="off"
            spellCheck={false}
            placeholder={defaultServerUrl}
            value={server}
            onChange={(event) => setServer(event.target.value)}
            className={fieldClasses}
          />
        </label>
        <label className="flex flex-col gap-1.5">
          <span className="text-small text-ink3">API-Key</span>
          <input
            type="password"
            name="apiKey"
            autoComplete="off"
            autoCorrect="off"
            autoCapitalize="off"
            spellCheck={false}
            placeholder="In der Web-App erzeugt"
            value={key}
            onChange={(event) => setKey(event.target.value)}
            className={fieldClasses}
          />
        </label>
        {state.error && (
          <Notice tone="red">
            <ServerText text={state.error} />
          </Notice>
        )}
        <Button type="submit" variant="signal" size="lg" loading={state.busy} disabled={!canSubmitConnect(server, key)}>
          Verbinden
        </Button>
      </form>

      <p className="mt-auto pt-6 text-small text-ink3">{connectStatusLine(state.busy)}</p>
    </section>
  );
}
