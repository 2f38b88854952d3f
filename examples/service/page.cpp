// The page and its script, as constants. The script fetches the glass and the status with the
// token the person types (kept in the page only), and sends the form's picture or text with the
// options as query parameters, as any other client would.
#include "page.h"

namespace epd::service {

// The ids in the markup are the contract with page_script(), which finds its elements by them:
// renaming `glass`, `status` or `box` here means renaming it there too. The string is built on the
// first call and kept in a function-local static, which C++ initialises once even when threads
// race for it, so the reference stays valid until static objects are destroyed.
const std::string& page_html() {
  // An option without a value attribute sends its visible text, so `floyd-steinberg` or `auto`
  // must stay spelled as the option table in request.cpp accepts it. The refresh list differs: its
  // values are the option names `full` and `partial`, and the empty one makes the script send
  // neither. The raw literal ends at the first closing bracket followed by a double quote, so the
  // markup must not hold that pair.
  static const std::string page = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>e-paper panel</title>
<link rel="stylesheet" href="/page.css">
<script src="/page.js" defer></script>
</head>
<body>
<h1>The e-paper panel</h1>
<p><img id="glass" alt="the glass as the service last showed it"></p>
<p id="status">status: not read yet</p>
<p id="simulator" hidden><a id="simulator-link" href="/sim/index.html">The simulator's page</a>
(every refresh, its ghosts and the checker's findings)</p>
<p><label>Token (when the service asks for one) <input id="token" type="password"
autocomplete="off"></label></p>
<form id="picture-form">
<fieldset>
<legend>A picture</legend>
<label>File <input id="picture" type="file" accept="image/png,image/jpeg,.pbm,.pgm" required></label><br>
<label>Fit <select id="fit"><option>fit</option><option>fill</option><option>none</option></select></label>
<label>Turn <select id="turn"><option>auto</option><option>0</option><option>90</option>
<option>180</option><option>270</option></select></label>
<label>Dither <select id="dither"><option>floyd-steinberg</option><option>atkinson</option>
<option>bayer</option><option>threshold</option></select></label><br>
<label>Brightness <input id="brightness" type="number" min="-100" max="100" value="0"></label>
<label>Contrast <input id="contrast" type="number" min="-100" max="100" value="0"></label>
<label><input id="invert" type="checkbox"> Invert</label><br>
<label>Refresh <select id="refresh"><option value="">as the policy says</option>
<option value="full">full</option><option value="partial">partial</option></select></label>
<label>Box (X,Y,W,H; empty: the whole glass) <input id="box" size="12"></label><br>
<button id="send-picture" type="submit">Show the picture</button>
</fieldset>
</form>
<form id="text-form">
<fieldset>
<legend>Quick text</legend>
<label>Text <input id="text" size="40" required></label>
<label>Font <select id="font"><option>12</option><option selected>16</option><option>20</option>
<option>24</option></select></label>
<button id="send-text" type="submit">Show the text</button>
</fieldset>
</form>
<p id="answer"></p>
</body>
</html>
)";
  return page;
}

const std::string& page_style() {
  // The picture is drawn at 750 by 366 CSS pixels, three times the 250 by 122 of the glass each
  // way, and `pixelated` keeps the enlarged pixels sharp. The `error` class is set and cleared by
  // the script on the status and answer lines.
  static const std::string style = R"(/* epd_serve's page. */
body { font-family: sans-serif; margin: 1.5em; max-width: 46em; }
#glass { width: 750px; height: 366px; image-rendering: pixelated; border: 1px solid #888; }
fieldset { margin: 1em 0; }
label { display: inline-block; margin: 0.2em 1em 0.2em 0; }
#answer { white-space: pre-wrap; font-family: monospace; }
.error { color: #a00; }
)";
  return style;
}

// Loading the page and changing the token both run refreshView(); a submitted form goes through
// send(), which shows the JSON answer first and then runs refreshView() too. An empty token field
// means no Authorization header at all.
const std::string& page_script() {
  // showStatus() reads JSON even from a refused request, since error_answer() gives it an `error`
  // field to show, while showGlass() returns quietly and keeps the old image. The previous object
  // URL is revoked before the next is made, or each refresh would hold one more picture in memory.
  // Choosing `full` sends `full=yes`, because the list's value becomes the parameter's name; a
  // blank box is left out, as box_named() refuses an empty value.
  static const std::string script = R"(// epd_serve's page.
'use strict';

function headers() {
  const token = document.getElementById('token').value;
  return token ? { Authorization: 'Bearer ' + token } : {};
}

let glassUrl = null;

async function showGlass() {
  const response = await fetch('/glass.png', { headers: headers(), cache: 'no-store' });
  if (!response.ok) return;
  const picture = await response.blob();
  if (glassUrl) URL.revokeObjectURL(glassUrl);
  glassUrl = URL.createObjectURL(picture);
  document.getElementById('glass').src = glassUrl;
}

async function showStatus() {
  const line = document.getElementById('status');
  const response = await fetch('/status', { headers: headers(), cache: 'no-store' });
  const status = await response.json();
  if (!response.ok) {
    line.textContent = 'status: ' + status.error;
    line.className = 'error';
    return;
  }
  line.className = status.failure === 'none' ? '' : 'error';
  line.textContent = 'controller ' + status.controller + '; failure: ' + status.failure +
      '; refreshes: ' + status.refreshes.full + ' full, ' + status.refreshes.partial +
      ' partial, ' + status.refreshes.region + ' region; partial updates since the last full: ' +
      status.partials_since_full + (status.last_error ? '; last error: ' + status.last_error : '') +
      '; version ' + status.version;
  document.getElementById('simulator').hidden = !status.simulator;
}

async function refreshView() {
  await showGlass();
  await showStatus();
}

function say(answer, ok) {
  const line = document.getElementById('answer');
  line.textContent = JSON.stringify(answer);
  line.className = ok ? '' : 'error';
}

async function send(path, parameters, body) {
  const query = new URLSearchParams(parameters).toString();
  const response = await fetch(path + (query ? '?' + query : ''),
                               { method: 'POST', headers: headers(), body: body });
  say(await response.json(), response.ok);
  await refreshView();
}

function value(id) {
  return document.getElementById(id).value;
}

document.getElementById('picture-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const parameters = { fit: value('fit'), turn: value('turn'), dither: value('dither'),
                       brightness: value('brightness'), contrast: value('contrast') };
  if (document.getElementById('invert').checked) parameters.invert = 'yes';
  if (value('refresh')) parameters[value('refresh')] = 'yes';
  if (value('box').trim()) parameters.box = value('box').trim();
  send('/picture', parameters, document.getElementById('picture').files[0]);
});

document.getElementById('text-form').addEventListener('submit', (event) => {
  event.preventDefault();
  send('/text', { font: value('font') }, value('text'));
});

document.getElementById('token').addEventListener('change', refreshView);
refreshView();
)";
  return script;
}

}  // namespace epd::service
