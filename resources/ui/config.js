// The page's own settings, kept apart so a release can change them without touching the page.

export const config = {
  // The Google OAuth client id the launcher signs in with; an empty text hides Google sign-in.
  googleCliente: "brimharrow-lanzador.apps.googleusercontent.com",
  // The account site's pages for a forgotten password and for a new account, opened in the player's
  // browser (http or https only); an empty text hides its link.
  cuentaClaveOlvidada: "https://brimharrow.example.org/cuenta/clave-olvidada",
  cuentaNueva: "https://brimharrow.example.org/cuenta/nueva",
};
