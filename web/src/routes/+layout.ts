// The page runs only inside the application's web view: no server rendering, no prerendering;
// every route is answered with the fallback entry page.
export const ssr = false;
export const prerender = false;
