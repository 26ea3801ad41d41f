import { isMobile, isNativeShell } from "./device";
import { shellAutostart, shellNotifications, shellOpenUrl, shellSetAlwaysOnTop } from "./shell-commands";

/** Shows a system notification, asking for permission the first time; never fails. */
export async function showNotification(title: string, body: string): Promise<void> {
  try {
    if (isNativeShell) {
      let granted = await shellNotifications.isPermissionGranted();
      if (!granted) granted = (await shellNotifications.requestPermission()) === "granted";
      if (granted) await shellNotifications.notify({ title, body });
      return;
    }
    if (typeof Notification !== "undefined" && Notification.permission === "granted") {
      new Notification(title, { body });
    } else {
      console.info(`[Benachrichtigung] ${title}: ${body}`);
    }
  } catch (failure) {
    console.warn("Benachrichtigung fehlgeschlagen", failure);
  }
}

export async function getAutostart(): Promise<boolean> {
  if (!isNativeShell || isMobile) return false;
  try {
    return (await shellAutostart.isEnabled()) === true;
  } catch {
    return false;
  }
}

/** Switches start at login and gives the state the service reports afterwards; failures reach the caller. */
export async function setAutostart(on: boolean): Promise<boolean> {
  if (!isNativeShell || isMobile) return on;
  if (on) await shellAutostart.enable();
  else await shellAutostart.disable();
  return (await shellAutostart.isEnabled()) === true;
}

export async function applyAlwaysOnTop(on: boolean): Promise<void> {
  if (!isNativeShell || isMobile) return;
  try {
    await shellSetAlwaysOnTop(on);
  } catch (failure) {
    console.warn("setAlwaysOnTop fehlgeschlagen", failure);
  }
}

export async function openInBrowser(url: string): Promise<void> {
  if (isNativeShell) {
    await shellOpenUrl(url);
    return;
  }
  window.open(url, "_blank", "noopener");
}
