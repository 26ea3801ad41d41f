import { ErrorBox } from "./ui";
import { Wordmark } from "./ui/Wordmark";

/** What the window shows when the stored data cannot be read: the failure names the file. */
export function BootFailure({ message }: { message: string }) {
  return (
    <div className="flex flex-col gap-4 px-5 pt-6">
      <Wordmark size={18} />
      <h1 className="text-h text-ink">Gespeicherte Daten nicht lesbar</h1>
      <p className="text-body text-ink2">
        Horvant kann seine Datei nicht lesen und lässt sie unverändert. Stelle die Datei wieder her oder
        entferne sie, dann starte Horvant neu.
      </p>
      <ErrorBox message={message} />
    </div>
  );
}
