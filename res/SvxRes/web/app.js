// The page of the browser interface. The program sends the dialogs as HTML and pushes every
// change as an event; this script only places them, and sends presses, changes and added
// files back. Every request carries the token of the address the page was opened with.
'use strict';

const token = new URLSearchParams(location.search).get('t') || '';
const $ = (id) => document.getElementById(id);
let state = { dialogs: [], boxes: [], ended: false };
let events = null;
let galleryTimer = 0;

function api(path) {
  return path + (path.includes('?') ? '&' : '?') + 't=' + encodeURIComponent(token);
}

async function post(path, body, headers) {
  const json = !(body instanceof Blob);
  const response = await fetch(api(path), {
    method: 'POST',
    headers: Object.assign({ 'X-Svx-Token': token }, json ? { 'Content-Type': 'application/json' } : {}, headers || {}),
    body: json ? JSON.stringify(body) : body,
  });
  if (!response.ok) {
    const text = await response.text();
    let why = text;
    try { why = JSON.parse(text).error || text; } catch (e) { /* plain text */ }
    throw new Error(why);
  }
  return response.json();
}

function note(text) {
  const n = $('note');
  n.textContent = text;
  n.hidden = false;
  clearTimeout(note.timer);
  note.timer = setTimeout(() => { n.hidden = true; }, 4000);
}

// Pictures are asked for by what the page shows (dialog, control, row), never by file name.
function loadPictures(root) {
  for (const img of root.querySelectorAll('img[data-picture]')) {
    img.addEventListener('error', () => { img.hidden = true; }, { once: true });
    img.src = api('/api/picture?' + img.dataset.picture);
  }
}

function markTop() {
  const sections = $('stack').querySelectorAll('section.dialog');
  sections.forEach((s, i) => {
    s.inert = i !== sections.length - 1;
    s.classList.toggle('top', i === sections.length - 1);
  });
}

function renderBoxes() {
  const host = $('boxes');
  const open = new Set(state.boxes.map((b) => String(b.id)));
  for (const d of host.querySelectorAll('dialog')) if (!open.has(d.dataset.box)) d.remove();
  for (const b of state.boxes) {
    if (host.querySelector(`dialog[data-box="${b.id}"]`)) continue;
    const d = document.createElement('dialog');
    d.className = 'box';
    d.dataset.box = String(b.id);
    const h = document.createElement('h3');
    h.textContent = b.title;
    const p = document.createElement('p');
    p.textContent = b.text;
    const row = document.createElement('div');
    row.className = 'buttons';
    for (const button of b.buttons) {
      const e = document.createElement('button');
      e.type = 'button';
      e.textContent = button.label;
      e.dataset.button = String(button.id);
      e.addEventListener('click', () => answer(b.id, button.id, d));
      row.append(e);
    }
    d.append(h, p, row);
    d.addEventListener('cancel', (ev) => ev.preventDefault());  // the program decides when it closes
    host.append(d);
    d.showModal();
  }
}

async function answer(box, button, dialog) {
  try {
    await post('/api/answer', { box, button });
    dialog.remove();
  } catch (e) {
    note(e.message);
  }
}

function render() {
  $('stack').innerHTML = state.dialogs.map((d) => d.html).join('');
  markTop();
  loadPictures($('stack'));
  renderBoxes();
  document.body.classList.toggle('ended', state.ended);
  $('ended').hidden = !state.ended;
  scheduleGallery();
}

function replaceControl(e) {
  const old = document.getElementById(`c-${e.dialog}-${e.index}`);
  if (!old) return;
  const focused = old.contains(document.activeElement);
  old.outerHTML = e.html;
  const now = document.getElementById(`c-${e.dialog}-${e.index}`);
  loadPictures(now);
  if (focused) now.querySelector('input, button')?.focus();
  scheduleGallery();
}

function moveProgress(e) {
  const section = document.getElementById(`d-${e.dialog}`);
  if (!section) return;
  for (const bar of section.querySelectorAll('progress')) bar.value = e.percent;
  for (const s of section.querySelectorAll('.ctl-progress .status')) s.textContent = e.status;
}

function scheduleGallery() {
  clearTimeout(galleryTimer);
  galleryTimer = setTimeout(loadGallery, 400);
}

async function loadGallery() {
  if (state.ended) return;
  const response = await fetch(api('/api/gallery'));
  if (!response.ok) return;
  const { designs } = await response.json();
  const list = $('gallery');
  const names = designs.map((d) => d.name).join('\n');
  if (list.dataset.names === names) return;
  list.dataset.names = names;
  list.replaceChildren(...designs.map((d) => {
    const li = document.createElement('li');
    const img = document.createElement('img');
    img.alt = d.name;
    img.addEventListener('error', () => { img.hidden = true; }, { once: true });
    img.src = api('/api/picture?g=' + d.index);
    const name = document.createElement('div');
    name.textContent = d.name;
    li.append(img, name);
    return li;
  }));
}

function listen(next) {
  if (events) events.close();
  events = new EventSource(api('/api/events?from=' + next));
  events.addEventListener('open', () => { $('connection').className = 'online'; $('connection').textContent = 'connected'; });
  events.addEventListener('error', () => { $('connection').className = 'offline'; $('connection').textContent = 'reconnecting'; });
  events.addEventListener('state', (m) => { state = JSON.parse(m.data); render(); if (state.ended) events.close(); });
  events.addEventListener('control', (m) => replaceControl(JSON.parse(m.data)));
  events.addEventListener('progress', (m) => moveProgress(JSON.parse(m.data)));
  events.addEventListener('refused', (m) => { const e = JSON.parse(m.data); if (e.why !== 'stale') note('Not possible now'); });
  events.addEventListener('reset', () => start());
}

async function start() {
  const response = await fetch(api('/api/state'));
  if (!response.ok) {
    document.body.innerHTML = await response.text();
    return;
  }
  state = await response.json();
  render();
  listen(state.next);
}

// Presses, field changes and row choices go to the dialog they belong to.
function act(target, act, value) {
  const ctl = target.closest('.ctl');
  const section = target.closest('section.dialog');
  if (!ctl || !section || section.inert) return;
  const body = { dialog: Number(section.dataset.dialog), index: Number(ctl.dataset.index), act };
  if (value !== undefined) body.value = value;
  post('/api/action', body).catch((e) => note(e.message));
}

function wire() {
  const stack = $('stack');
  stack.addEventListener('click', (e) => {
    const t = e.target.closest('[data-act]');
    if (!t || t.disabled) return;
    if (t.dataset.act === 'press') act(t, 'press');
    else if (t.dataset.act === 'select') act(t, 'select', Number(t.dataset.row));
  });
  stack.addEventListener('change', (e) => {
    if (e.target.dataset.act === 'set') act(e.target, 'set', e.target.value);
  });
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => { e.preventDefault(); drop.classList.remove('over'); addFiles([...e.dataTransfer.files]); });
  $('files').addEventListener('change', (e) => {
    const files = [...e.target.files];
    e.target.value = '';
    addFiles(files);
  });
}

async function addFiles(files) {
  if (!state.dialogs.length) return;
  const dialog = state.dialogs[0].handle;
  let added = 0;
  for (const file of files) {
    try {
      await post('/api/upload?d=' + dialog, file, { 'X-File-Name': encodeURIComponent(file.name) });
      ++added;
    } catch (e) {
      note(`${file.name}: ${e.message}`);
    }
  }
  $('added').textContent = `${added} of ${files.length} file(s) added`;
}

wire();
start();
