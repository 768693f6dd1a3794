import { describe } from '../chunks/status.js';

const status = document.getElementById('status');
status.textContent = describe(window.__VELTRIN__);
status.dataset.ready = 'true';
