import type { Employee, Organization } from "../core/server/records";

/**
 * Who is signed in where: the organisation's name and the employee's, each left out when
 * unknown. Each part is a list of the server's strings (first and last name apart), so that
 * one of them cannot turn the others around.
 */
export function headerParts(organization: Organization | null, employee: Employee | null): string[][] {
  const parts: string[][] = [];
  if (organization && organization.name) parts.push([organization.name]);
  if (employee) {
    const name = [employee.firstName, employee.lastName].filter(Boolean);
    if (name.length > 0) parts.push(name);
  }
  return parts;
}

/** The header's text: the parts joined by a middle dot, "Horvant" when none is known. */
export function headerText(organization: Organization | null, employee: Employee | null): string {
  const parts = headerParts(organization, employee);
  return parts.length > 0 ? parts.map((part) => part.join(" ")).join(" \u00b7 ") : "Horvant";
}
