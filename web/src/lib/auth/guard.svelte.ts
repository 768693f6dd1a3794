import { onMount } from 'svelte';
import { fromStore } from 'svelte/store';
import { navigate } from '$lib/navigation';
import { initAuth } from './service';
import { isAuthenticated } from './state';

/**
 * The guard of a signed-in route: restores the session when the route opens (initAuth sends
 * the user to the sign-in when there is none) and leaves for /login once the user is signed
 * out later. Call it during component initialisation.
 */
export function routeGuard() {
  const signedIn = fromStore(isAuthenticated);
  let loaded = $state(false);
  let left = false;

  onMount(() => {
    initAuth().then((restored) => {
      loaded = restored;
    });
  });

  $effect(() => {
    if (loaded && !signedIn.current && !left) {
      left = true;
      navigate('/login');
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
