// The page's own settings, kept apart so a release can change them without touching the page.

export const config = {
  // The Google OAuth client id the launcher signs in with; an empty text hides Google sign-in.
  googleCliente: "brimharrow-lanzador.apps.googleusercontent.com",
};
