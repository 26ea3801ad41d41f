import { useEffect, useId, useRef, useState, type FormEvent, type RefObject } from "react";
import { api, ApiError, type Connection } from "../../../../core/server/api";
import type { SessionOutcome } from "../../../../core/server/records";
import { getState, useAppState } from "../../../../core/app-state/app-state";
import { Button, ErrorBox, Notice, ServerText, classNames } from "../../../ui";
import { Select } from "../../../ui/Select";
import { formatShortDate } from "../../../format";
import { Field, fieldAround, fieldClasses, textAreaClasses } from "./Field";
import { SessionSummary } from "./SessionSummary";
import { Sheet } from "./Sheet";
import {
  editorTexts,
  endsNextDay,
  initialValues,
  offersWorkLocation,
  projectOptions,
  validateEntry,
  workLocationOptions,
  type EditorMode,
  type EditorValues,
  type FieldName,
} from "./entry-form";
import { buildCreateBody, buildUpdateFields } from "./entry-request";
import { viewErrorMessage } from "../../server-too-old";
import { loadWorkLocations } from "../../work-locations";

export interface EditorResult {
  action: "create" | "update" | "delete";
  response: SessionOutcome;
}

export interface EntryEditorProps {
  mode: EditorMode;
  conn: Connection;
  tz: string;
  onClose: () => void;
  onDone: (result: EditorResult) => void;
}

const overlapReason = "overlap_breakable";

export function EntryEditor({ mode: openedMode, conn, tz, onClose, onDone }: EntryEditorProps) {
  const { projects, workLocations } = useAppState();
  const [mode, setMode] = useState<EditorMode>(openedMode);
  const [values, setValues] = useState<EditorValues>(() =>
    initialValues(openedMode, tz, getState().settings.lastProjectId),
  );
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [fieldError, setFieldError] = useState<{ field: FieldName; message: string } | null>(null);
  const [offer, setOffer] = useState<string | null>(null);
  const pauseInput = useRef<HTMLInputElement>(null);
  const formId = useId();
  const ids = {
    start: `${formId}-start`,
    end: `${formId}-end`,
    pause: `${formId}-pause`,
    project: `${formId}-project`,
    location: `${formId}-location`,
    note: `${formId}-note`,
    reason: `${formId}-reason`,
  };

  useEffect(() => {
    void loadWorkLocations(conn);
  }, [conn.baseUrl, conn.apiKey]);

  // A field that fails takes the focus and comes into view with its message: the engine's
  // own scroll on focus brings the control alone, its message may stay under the footer.
  useEffect(() => {
    const control = fieldError ? document.getElementById(ids[fieldError.field]) : null;
    if (!control) return;
    control.focus({ preventScroll: true });
    fieldAround(control).scrollIntoView?.({ block: "nearest" });
  }, [fieldError]);

  const texts = editorTexts(mode.kind, mode.policy);
  const set = (key: keyof EditorValues) => (value: string) => setValues((v) => ({ ...v, [key]: value }));
  const errorFor = (field: FieldName) => (fieldError?.field === field ? fieldError.message : undefined);
  const locationOffered = offersWorkLocation(workLocations);

  const submit = async (asBreak: boolean) => {
    if (busy) return;
    setFieldError(null);
    const valid = validateEntry(mode, values, pauseInput.current?.validity.badInput !== true);
    if (!valid.ok) {
      setFieldError({ field: valid.field, message: valid.message });
      return;
    }
    setBusy(true);
    setError(null);
    try {
      let result: EditorResult;
      if (valid.kind === "delete") {
        if (!mode.session) return;
        result = { action: "delete", response: await api.deleteSession(conn, mode.session.id, valid.reason) };
      } else if (valid.kind === "edit") {
        if (!mode.session) return;
        const fields = buildUpdateFields(valid, values, locationOffered);
        result = { action: "update", response: await api.updateSession(conn, mode.session.id, fields) };
      } else {
        const body = buildCreateBody(mode.date, valid, values, locationOffered, asBreak);
        result = { action: "create", response: await api.createSession(conn, body) };
      }
      onDone(result);
    } catch (failure) {
      if (!asBreak && failure instanceof ApiError && failure.reason === overlapReason) {
        setOffer(failure.details[0] ?? "dem bestehenden Eintrag");
      } else {
        setError(viewErrorMessage(failure));
      }
    } finally {
      setBusy(false);
    }
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void submit(false);
  };

  const toDelete = () => {
    setError(null);
    setFieldError(null);
    setMode({ ...mode, kind: "delete" });
  };
  const backToEdit = () => {
    setError(null);
    setFieldError(null);
    setMode({ ...mode, kind: "edit" });
  };

  let footer;
  if (offer !== null) {
    footer = (
      <div className="flex gap-3">
        <Button variant="ghost" className="flex-1" disabled={busy} onClick={() => setOffer(null)}>
          Zurück
        </Button>
        <Button variant="signal" className="flex-[1.4]" loading={busy} onClick={() => void submit(true)}>
          Als Pause abziehen
        </Button>
      </div>
    );
  } else {
    const backFromDelete = mode.kind === "delete" && openedMode.kind === "edit";
    footer = (
      <div className="flex gap-3">
        <Button variant="ghost" className="flex-1" disabled={busy} onClick={backFromDelete ? backToEdit : onClose}>
          {backFromDelete ? "Zurück" : "Abbrechen"}
        </Button>
        <Button
          type="submit"
          form={formId}
          variant={mode.kind === "delete" ? "danger" : "signal"}
          className="flex-[1.4]"
          loading={busy}
        >
          {texts.submit}
        </Button>
      </div>
    );
  }

  return (
    <Sheet title={texts.title} onClose={onClose} busy={busy} footer={footer}>
      <form id={formId} noValidate onSubmit={onSubmit} className="flex flex-col gap-4">
        <div className="flex flex-col gap-2">
          <div className="text-small text-ink3">{formatShortDate(mode.date)}</div>
          {mode.policy.allowed !== "direct" && (
            <Notice tone="amber">
              <ServerText text={mode.policy.message} />
            </Notice>
          )}
        </div>
        {offer !== null ? (
          <Notice tone="amber">
            <strong className="block font-semibold">Diese Zeit als Pause vom Eintrag <ServerText text={offer} /> abziehen?</strong>
            Die Zeit liegt vollständig in einem bestehenden Eintrag. Projekt, Arbeitsort und Notiz werden dabei nicht
            übernommen.
          </Notice>
        ) : mode.kind === "delete" && mode.session ? (
          <>
            <SessionSummary session={mode.session} tz={tz} />
            <Field id={ids.reason} label="Begründung" hint={texts.reasonHint} error={errorFor("reason")}>
              <textarea
                id={ids.reason}
                data-autofocus
                rows={3}
                maxLength={500}
                placeholder={texts.reasonPlaceholder}
                value={values.reason}
                onChange={(e) => set("reason")(e.target.value)}
                aria-invalid={errorFor("reason") ? true : undefined}
                className={textAreaClasses}
              />
            </Field>
          </>
        ) : (
          <EntryFormFields
            mode={mode}
            values={values}
            set={set}
            ids={ids}
            pauseInput={pauseInput}
            errorFor={errorFor}
            texts={texts}
            projects={projectOptions(projects, values.project)}
            locations={locationOffered ? workLocationOptions(workLocations, mode.kind, values.workLocation) : null}
            locationsLoading={workLocations === null}
            onDeleteInstead={mode.kind === "edit" && mode.policy.allowed !== "none" ? toDelete : undefined}
          />
        )}
        {error !== null && <ErrorBox message={error} />}
      </form>
    </Sheet>
  );
}

interface EntryFormFieldsProps {
  mode: EditorMode;
  values: EditorValues;
  set: (key: keyof EditorValues) => (value: string) => void;
  ids: Record<"start" | "end" | "pause" | "project" | "location" | "note" | "reason", string>;
  // The break field itself: a number input tells unreadable text only through its validity.
  pauseInput: RefObject<HTMLInputElement | null>;
  errorFor: (field: FieldName) => string | undefined;
  texts: ReturnType<typeof editorTexts>;
  projects: { value: string; label: string }[];
  locations: { value: string; label: string }[] | null;
  locationsLoading: boolean;
  onDeleteInstead?: () => void;
}

function EntryFormFields({
  mode,
  values,
  set,
  ids,
  pauseInput,
  errorFor,
  texts,
  projects,
  locations,
  locationsLoading,
  onDeleteInstead,
}: EntryFormFieldsProps) {
  const openEntry = mode.kind === "edit" && mode.session?.endAt === null;
  const endHint = openEntry
    ? "Leer lassen: läuft weiter"
    : mode.kind === "create" && endsNextDay(values.start, values.end)
      ? "Endet am Folgetag"
      : undefined;
  const invalid = (field: FieldName) => (errorFor(field) ? true : undefined);
  return (
    <>
      <div className="grid grid-cols-2 gap-3">
        <Field id={ids.start} label="Von" error={errorFor("start")}>
          <input
            id={ids.start}
            type="text"
            inputMode="numeric"
            autoComplete="off"
            required
            value={values.start}
            onChange={(e) => set("start")(e.target.value)}
            aria-invalid={invalid("start")}
            className={classNames(fieldClasses, "tabular-nums")}
          />
        </Field>
        <Field id={ids.end} label="Bis" hint={endHint} error={errorFor("end")}>
          <input
            id={ids.end}
            type="text"
            inputMode="numeric"
            autoComplete="off"
            value={values.end}
            onChange={(e) => set("end")(e.target.value)}
            aria-invalid={invalid("end")}
            className={classNames(fieldClasses, "tabular-nums")}
          />
        </Field>
      </div>
      <Field id={ids.pause} label="Pause" error={errorFor("pause")}>
        <div className="relative">
          <input
            id={ids.pause}
            ref={pauseInput}
            type="number"
            inputMode="numeric"
            min={0}
            max={720}
            step={5}
            value={values.pause}
            onChange={(e) => set("pause")(e.target.value)}
            aria-invalid={invalid("pause")}
            className={classNames(fieldClasses, "pr-14 tabular-nums")}
          />
          <span
            aria-hidden="true"
            className="pointer-events-none absolute inset-y-0 right-3 flex items-center text-small text-ink3"
          >
            Min.
          </span>
        </div>
      </Field>
      <Field id={ids.project} label="Projekt">
        <Select
          id={ids.project}
          value={values.project}
          onChange={(e) => set("project")(e.target.value)}
          options={projects}
          className={fieldClasses}
        />
      </Field>
      {locations && (
        <Field id={ids.location} label="Arbeitsort">
          <Select
            id={ids.location}
            value={values.workLocation}
            disabled={locationsLoading}
            onChange={(e) => set("workLocation")(e.target.value)}
            options={locations}
            className={fieldClasses}
          />
        </Field>
      )}
      <Field id={ids.note} label="Notiz" hint="Optional, höchstens 200 Zeichen.">
        <input
          id={ids.note}
          type="text"
          maxLength={200}
          value={values.note}
          onChange={(e) => set("note")(e.target.value)}
          className={fieldClasses}
        />
      </Field>
      <Field id={ids.reason} label="Begründung" hint={texts.reasonHint} error={errorFor("reason")}>
        <textarea
          id={ids.reason}
          rows={2}
          maxLength={500}
          placeholder={texts.reasonPlaceholder}
          value={values.reason}
          onChange={(e) => set("reason")(e.target.value)}
          aria-invalid={invalid("reason")}
          className={textAreaClasses}
        />
      </Field>
      {onDeleteInstead && (
        <button
          type="button"
          onClick={onDeleteInstead}
          className="self-start text-small font-medium text-red underline-offset-2 hover:underline"
        >
          Eintrag löschen …
        </button>
      )}
    </>
  );
}
