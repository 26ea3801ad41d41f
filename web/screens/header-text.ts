import type { Employee, Organization } from "../core/records";

/** Who is signed in where: organisation and name joined by a middle dot, each left out when unknown. */
export function headerText(organization: Organization | null, employee: Employee | null): string {
  const parts: string[] = [];
  if (organization && organization.name) parts.push(organization.name);
  if (employee) {
    const name = [employee.firstName, employee.lastName].filter(Boolean).join(" ");
    if (name) parts.push(name);
  }
  return parts.length > 0 ? parts.join(" \u00b7 ") : "Horvant";
}
