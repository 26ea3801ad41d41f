import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { appVersion, versionLine } from "../web/screens/settings/settings-texts";
import { cmakeListsPath, projectVersion } from "./project-version";

describe("projectVersion", () => {
  it.each([
    ["project(horvant VERSION 0.2.1 LANGUAGES C CXX)", "0.2.1"],
    ["cmake_minimum_required(VERSION 3.25)\nproject(horvant VERSION 12.0.7)", "12.0.7"],
    ["  project( horvant  VERSION 1.2.3\n    LANGUAGES CXX)", "1.2.3"],
  ])("reads %j", (text, version) => {
    expect(projectVersion(text)).toBe(version);
  });

  it.each([
    "cmake_minimum_required(VERSION 3.25)",
    "project(horvant LANGUAGES C CXX)",
    "project(other VERSION 1.0.0)",
    "project(horvant VERSION 1.0)",
    "# project(horvant VERSION 1.0.0)",
  ])("refuses %j", (text) => {
    expect(() => projectVersion(text)).toThrow();
  });
});

it("the settings footer shows the version of the native build", () => {
  const version = projectVersion(readFileSync(cmakeListsPath, "utf8"));
  expect(appVersion).toBe(version);
  expect(versionLine(false)).toBe(`Horvant Desktop ${version}`);
  expect(versionLine(true)).toBe(`Horvant Mobil ${version}`);
});
