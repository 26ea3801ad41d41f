export { classNames, type ClassPart } from "./class-names";
export { Button, buttonBaseClasses, buttonSizes, buttonVariants, type ButtonProps, type ButtonSize, type ButtonVariant } from "./Button";
export { Spinner } from "./Spinner";
export { Wordmark } from "./Wordmark";
export { Notice, type NoticeTone } from "./Notice";
export { ErrorBox } from "./ErrorBox";
export { ServerText } from "./ServerText";
export { ToggleRow, type ToggleRowProps } from "./ToggleRow";
export { ThemePicker, themeOptions } from "./ThemePicker";
