/** The product's version, the native build's project version (set by the build). */
declare const __HORVANT_VERSION__: string;
