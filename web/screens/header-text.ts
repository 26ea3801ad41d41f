import type { Employee, Organization } from "../core/server/records";

/** Who is signed in where: the organisation's name and the employee's, each left out when unknown. */
export function headerParts(organization: Organization | null, employee: Employee | null): string[] {
  const parts: string[] = [];
  if (organization && organization.name) parts.push(organization.name);
  if (employee) {
    const name = [employee.firstName, employee.lastName].filter(Boolean).join(" ");
    if (name) parts.push(name);
  }
  return parts;
}

/** The header's text: the parts joined by a middle dot, "Horvant" when none is known. */
export function headerText(organization: Organization | null, employee: Employee | null): string {
  const parts = headerParts(organization, employee);
  return parts.length > 0 ? parts.join(" \u00b7 ") : "Horvant";
}
