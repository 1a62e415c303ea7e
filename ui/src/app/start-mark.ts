// Imported first by the entry, so that its mark falls where the page's script starts to run; the
// start-up profile reads it (together with "page-render" and "root-first-paint").
performance.mark("page-script-start");
