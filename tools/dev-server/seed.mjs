// Fixed identities of the demo company, so tests and the README can name them.

export const demoApiKey = "hv_demo_key_0123456789abcdef0123456789abcdef";
export const demoConnectionToken = "hv_demo_connect_token_0123456789abcdefghijklmnop";
export const timeZone = "Europe/Berlin";

export const employee = {
  id: "5b3e7c1a-2f4d-4e8a-9c61-0d2b7f9a1e01",
  firstName: "Erika",
  lastName: "Mustermann",
};

export const organization = {
  id: "org-musterfirma",
  name: "Musterfirma GmbH",
  timezone: timeZone,
};

export const projects = [
  { id: "a1c2e3f4-0b1d-4c2e-8f3a-1b2c3d4e5f01", name: "Kundenportal", code: "KP-12" },
  { id: "a1c2e3f4-0b1d-4c2e-8f3a-1b2c3d4e5f02", name: "Interne Verwaltung", code: null },
  { id: "a1c2e3f4-0b1d-4c2e-8f3a-1b2c3d4e5f03", name: "Schulung", code: "" },
];

export const workLocations = [
  { id: "b7d8e9f0-1a2b-4c3d-9e4f-5a6b7c8d9e01", name: "Büro Berlin", kind: "office" },
  { id: "b7d8e9f0-1a2b-4c3d-9e4f-5a6b7c8d9e02", name: "Homeoffice", kind: "home" },
];

/** A punch id that belongs to another employee: punching with it is a client_id_conflict. */
export const foreignClientId = "0f0f0f0f-0f0f-4f0f-8f0f-0f0f0f0f0f0f";

export const dailyTargetMinutes = 480;
