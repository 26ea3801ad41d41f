// The server's records. Reply schemas drop unknown keys at every depth; request schemas
// describe what the server accepts (callers keep to them by construction).
export * from "./records/enums";
export * from "./records/formats";
export * from "./records/shared";
export * from "./records/status";
export * from "./records/day";
export * from "./records/week";
export * from "./records/sessions";
export * from "./records/replies";
