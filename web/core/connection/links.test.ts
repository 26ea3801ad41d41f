import { describe, expect, it } from "vitest";
import { parseConnectLink } from "./links";

describe("parseConnectLink", () => {
  it.each([
    ["horvant://connect?token=abc&url=https%3A%2F%2Fzeit.example", { token: "abc", url: "https://zeit.example" }],
    ["horvant://connect?token=abc", { token: "abc", url: null }],
    ["horvant://connect?token=abc&url=", { token: "abc", url: "" }],
    ["horvant://connect/?token=a+b%20c", { token: "a b c", url: null }],
    ["horvant://connect?token=first&token=second&url=u1&url=u2", { token: "first", url: "u1" }],
    ["HORVANT://connect?token=abc", { token: "abc", url: null }],
    ["horvant:connect?token=abc", { token: "abc", url: null }],
    ["horvant:///connect?token=abc", { token: "abc", url: null }],
    ["horvant://connect?url=https%3A%2F%2Fzeit.example", null],
    ["horvant://connect?token=", null],
    ["horvant://other?token=abc", null],
    ["horvant://Connect?token=abc", null],
    ["horvant://connector?token=abc", null],
    ["https://connect?token=abc", null],
    ["no url at all", null],
    ["", null],
  ])("%s", (text, expected) => {
    expect(parseConnectLink(text)).toEqual(expected);
  });
});
