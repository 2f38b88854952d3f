// epd_serve's page in headless chromium, driven over the DevTools protocol on a pipe (chromium's
// own --remote-debugging-pipe; no package needed): the page loads, shows the glass, a picture
// chosen in the form is sent, and the glass picture changes to it, with no console error.
// Arguments: CHROMIUM URL PICTURE PROFILE_FOLDER. Exits 0 when all of that holds, 1 otherwise.
'use strict';
const { spawn } = require('child_process');

const [chromium, url, picture, profile] = process.argv.slice(2);
const flags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile,
               '--remote-debugging-pipe', 'about:blank'];
// The sandbox cannot start as root; anyone else keeps it.
if (process.geteuid() === 0) flags.unshift('--no-sandbox');

const browser = spawn(chromium, flags, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
let browserErrors = '';
browser.stderr.on('data', (chunk) => { browserErrors += chunk; });
const toBrowser = browser.stdio[3];
const fromBrowser = browser.stdio[4];

let nextId = 1;
const pending = new Map();
const listeners = [];
let buffered = Buffer.alloc(0);
fromBrowser.on('data', (chunk) => {
  buffered = Buffer.concat([buffered, chunk]);
  let end;
  while ((end = buffered.indexOf(0)) >= 0) {
    const message = JSON.parse(buffered.subarray(0, end).toString());
    buffered = buffered.subarray(end + 1);
    if (message.id && pending.has(message.id)) {
      const { resolve, reject } = pending.get(message.id);
      pending.delete(message.id);
      if (message.error) reject(new Error(JSON.stringify(message.error)));
      else resolve(message.result);
    } else {
      for (const listener of listeners) listener(message);
    }
  }
});

function call(method, params = {}, sessionId = undefined) {
  const id = nextId++;
  const message = { id, method, params };
  if (sessionId) message.sessionId = sessionId;
  toBrowser.write(JSON.stringify(message) + '\0');
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}

const problems = [];
let finishing = false;
// Closes the browser (its helper processes end with it, leaving the profile alone), then ends.
function finish(ok, line) {
  if (finishing) return;
  finishing = true;
  console.log(line);
  const end = () => process.exit(ok ? 0 : 1);
  if (browser.exitCode !== null) end();
  browser.on('exit', end);
  call('Browser.close').catch(() => {});
  setTimeout(() => { browser.kill('SIGKILL'); setTimeout(end, 500); }, 5000);
}
// The whole run is bounded.
setTimeout(() => finish(false, 'the page test did not finish within 60 s' +
                                (browserErrors ? '\n' + browserErrors.slice(-2000) : '')),
           60000);

async function wait(description, test) {
  for (let i = 0; i < 100; i++) {
    if (await test()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('waited 10 s for ' + description);
}

async function main() {
  const { targetId } = await call('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await call('Target.attachToTarget', { targetId, flatten: true });
  const on = (method, params) => call(method, params, sessionId);
  listeners.push((message) => {
    if (message.sessionId !== sessionId) return;
    if (message.method === 'Runtime.consoleAPICalled' && message.params.type === 'error') {
      problems.push('console error: ' + message.params.args.map((a) => a.value).join(' '));
    }
    if (message.method === 'Runtime.exceptionThrown') {
      problems.push('exception: ' + message.params.exceptionDetails.text + ' ' +
                    JSON.stringify(message.params.exceptionDetails.exception || {}));
    }
    if (message.method === 'Log.entryAdded' && message.params.entry.level === 'error') {
      problems.push('log error: ' + message.params.entry.text + ' ' + (message.params.entry.url || ''));
    }
  });
  await on('Runtime.enable');
  await on('Log.enable');
  await on('Page.enable');
  await on('DOM.enable');
  const evaluate = async (expression) =>
    (await on('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true })).result.value;

  await on('Page.navigate', { url });
  await wait('the glass and the status', async () =>
    await evaluate(`(() => { const g = document.getElementById('glass');
                      return g && g.complete && g.naturalWidth === 250 &&
                             document.getElementById('status').textContent.includes('controller'); })()`));
  const before = await evaluate(`document.getElementById('glass').src`);
  const simulatorShown = await evaluate(`!document.getElementById('simulator').hidden`);
  if (!simulatorShown) problems.push('the link to the simulator\'s page is not shown');

  // The picture chosen in the form's file input, as a person would, then the form's button.
  const { root } = await on('DOM.getDocument');
  const { nodeId } = await on('DOM.querySelector', { nodeId: root.nodeId, selector: '#picture' });
  await on('DOM.setFileInputFiles', { nodeId, files: [picture] });
  await evaluate(`document.getElementById('fit').value = 'fill'`);
  await evaluate(`document.getElementById('send-picture').click()`);
  await wait('the answer and the new glass', async () =>
    await evaluate(`(() => { const g = document.getElementById('glass');
                      return document.getElementById('answer').textContent.includes('picture shown') &&
                             g.src !== ${JSON.stringify(before)} && g.complete && g.naturalWidth === 250; })()`));
  const answer = await evaluate(`document.getElementById('answer').textContent`);
  // The glass the page shows now is the glass the service serves: compare the pixels.
  const same = await evaluate(`(async () => {
      const served = await createImageBitmap(await (await fetch('/glass.png', {cache: 'no-store'})).blob());
      const shown = document.getElementById('glass');
      const draw = (image) => { const c = document.createElement('canvas'); c.width = 250; c.height = 122;
        const x = c.getContext('2d'); x.drawImage(image, 0, 0); return x.getImageData(0, 0, 250, 122).data; };
      const a = draw(served), b = draw(shown);
      let black = 0;
      for (let i = 0; i < a.length; i += 4) { if (a[i] !== b[i]) return -1; if (a[i] === 0) black++; }
      return black; })()`);
  if (same < 0) problems.push('the glass on the page differs from /glass.png');
  if (same === 0) problems.push('the glass is still white after the picture');
  const status = await evaluate(`document.getElementById('status').textContent`);
  if (!status.includes('1 full')) problems.push('the status does not show the full refresh: ' + status);
  // The link to the simulator's page leads to it, its pictures shown.
  await evaluate(`document.getElementById('simulator-link').click()`);
  await wait('the simulator\'s page', async () =>
    await evaluate(`location.pathname === '/sim/index.html' && document.readyState === 'complete' &&
                    document.images.length > 0 &&
                    [...document.images].every((i) => i.complete && i.naturalWidth > 0)`));
  if (problems.length) finish(false, problems.join('\n'));
  finish(true, 'the page: ' + answer + '; ' + status + '; ' + same + ' black pixels on the glass');
}

main().catch((error) => finish(false, 'the page test: ' + error.message +
                                      (problems.length ? '\n' + problems.join('\n') : '')));
