// The server's records. Reply schemas drop unknown keys at every depth; request schemas
// describe what the server accepts (callers keep to them by construction).
export * from "./enums";
export * from "./formats";
export * from "./shared";
export * from "./status";
export * from "./day";
export * from "./week";
export * from "./sessions";
export * from "./replies";
