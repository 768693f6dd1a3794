import { onMount } from 'svelte';
import { fromStore } from 'svelte/store';
import { navigate } from '$lib/navigation';
import { initAuth } from './service';
import { isAuthenticated } from './state';

export interface RouteGuardOptions {
  /** Also subscribe the sign-in events (the home route does). */
  initializeListeners?: boolean;
  /** Replace the history entry when leaving for /login after a sign-out. */
  replaceOnLeave?: boolean;
}

/**
 * The guard of a signed-in route: restores the session when the route opens (initAuth sends
 * the user to the sign-in when there is none) and leaves for /login once the user is signed
 * out later. Call it during component initialisation.
 */
export function routeGuard(options: RouteGuardOptions = {}) {
  const signedIn = fromStore(isAuthenticated);
  let loaded = $state(false);
  let left = false;

  onMount(() => {
    const opened = options.initializeListeners ? initAuth({ initializeListeners: true }) : initAuth();
    opened.then((restored) => {
      loaded = restored;
    });
  });

  $effect(() => {
    if (loaded && !signedIn.current && !left) {
      left = true;
      navigate('/login', options.replaceOnLeave ? { replaceState: true } : {});
    }
  });

  return {
    /** The session was restored when the route opened. */
    get loaded() {
      return loaded;
    },
    /** The route's content may be shown. */
    get visible() {
      return loaded && signedIn.current;
    }
  };
}
