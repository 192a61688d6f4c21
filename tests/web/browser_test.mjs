// The browser interface end to end in headless Chromium: the main dialog opens, the example
// designs are added, written to a card in the box emulator while the progress bar moves, the
// card is read back and the decoded designs show their pictures. A wrong token gets 403 and a
// second browser gets the busy page. A screenshot of each step is kept in the output folder.
//
// node browser_test.mjs --build DIR --source DIR --out DIR
// Exit 0 passed, 1 failed, 77 skipped (no Chromium, no puppeteer-core, or Chromium can't start).
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const SKIP = 77;
const STEP_MS = Number(process.env.SVX_WEB_STEP_MS || 60000);
const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) => {
  if (a.startsWith('--')) pairs.push([a.slice(2), all[i + 1]]);
  return pairs;
}, []));
const build = path.resolve(args.build || 'build');
const source = path.resolve(args.source || '.');
const out = path.resolve(args.out || path.join(build, 'web-artefacts'));
const designs = ['spiral.pes', 'flower.pec', 'frame.pes', 'wave.pes'].map((n) => path.join(source, 'examples', n));

function skip(why) {
  console.log(`SKIPPED: browser test: ${why}`);
  process.exit(SKIP);
}

function findChromium() {
  const candidates = [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser', '/usr/bin/google-chrome'];
  return candidates.find((c) => c && fs.existsSync(c));
}

let puppeteer;
try {
  puppeteer = createRequire(import.meta.url)('puppeteer-core');
} catch (e) {
  skip('puppeteer-core is not installed (scripts/setup.sh installs it into tests/web)');
}
const chromium = findChromium();
if (!chromium) skip('no Chromium found (scripts/setup.sh installs the package "chromium")');

const children = [];
function start(program, argv, env, logName) {
  const log = fs.openSync(path.join(out, logName), 'w');
  const child = spawn(program, argv, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', log] });
  children.push(child);
  return child;
}

function stopAll() {
  for (const c of children) if (c.exitCode === null) c.kill('SIGTERM');
}
process.on('exit', stopAll);

async function waitFile(file, ms) {
  for (let t = 0; t < ms; t += 50) {
    if (fs.existsSync(file) && fs.readFileSync(file, 'utf8').trim()) return fs.readFileSync(file, 'utf8').trim();
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${file} did not appear`);
}

function addressOf(child) {
  return new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const m = text.match(/http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]+/);
      if (m) resolve(m[0]);
    });
    child.on('exit', (code) => reject(new Error(`stevanox ended with ${code} before giving its address`)));
  });
}

let shot = 0;
async function screenshot(page, name) {
  const file = path.join(out, `${String(++shot).padStart(2, '0')}-${name}.png`);
  await page.screenshot({ path: file, fullPage: true });
  console.log(`screenshot ${file}`);
}

const dialog = (key) => `section.dialog[data-key="SvxRes|${key}"]`;

async function press(page, key, tag) {
  const selector = `${dialog(key)}.top .ctl[data-tag="${tag}"] button:not([disabled])`;
  await page.waitForSelector(selector, { timeout: STEP_MS });
  await page.click(selector);
}

// Answers the next message box with the button of that label; returns its text.
async function answer(page, label) {
  const box = await page.waitForSelector('dialog.box[open]', { timeout: STEP_MS });
  const text = await box.evaluate((d) => d.querySelector('p').textContent);
  const buttons = await box.$$('button');
  for (const b of buttons) {
    if ((await b.evaluate((e) => e.textContent)) === label) {
      await b.click();
      await page.waitForFunction((d) => !d.isConnected, { timeout: STEP_MS }, box);
      return text;
    }
  }
  throw new Error(`message "${text}" has no button ${label}`);
}

// Runs a card job from the card box dialog while the progress bar's values are collected: the
// dialogs that open on the way get their button pressed (checks, card information), message
// boxes their answer in turn; a screenshot is taken once the bar is partly filled.
async function cardJob(page, button, name, answers) {
  const presses = { CheckCard: 'CardInfo', SetInfo: 'OK' };
  await press(page, 'Stevanox', 'CardBox');
  await page.waitForSelector(`${dialog('CardBox')}.top`, { timeout: STEP_MS });
  // Every value the bar takes is noted as the page sets it: each progress event changes the bar's
  // value attribute, and the observer hears of it before anything else runs, however fast the job
  // (painted frames alone can miss a short job on a busy machine).
  await page.evaluate((sel) => {
    window.svxSeen = new Set();
    const note = () => {
      for (const bar of document.querySelectorAll(`${sel} progress`)) if (bar.value > 0) window.svxSeen.add(bar.value);
    };
    if (window.svxObserver) window.svxObserver.disconnect();
    window.svxObserver = new MutationObserver(note);
    window.svxObserver.observe(document.body, { subtree: true, childList: true, attributes: true,
      attributeFilter: ['value'] });
    note();
  }, dialog('CardBox'));
  await press(page, 'CardBox', button);
  const pressed = new Set();
  let shotTaken = false;
  const deadline = Date.now() + 4 * STEP_MS;
  while (Date.now() < deadline) {
    const now = await page.evaluate((sel) => {
      const bar = document.querySelector(`${sel} progress`);
      const top = document.querySelector('section.dialog.top');
      return { value: bar ? bar.value : -1, box: !!document.querySelector('dialog.box[open]'),
               open: !!document.querySelector(sel), top: top ? top.dataset.key : '', handle: top ? top.dataset.dialog : '' };
    }, dialog('CardBox'));
    if (!shotTaken && now.value > 0 && now.value < 100) {
      await screenshot(page, `${name}-progress`);
      shotTaken = true;
    }
    const key = now.top.replace('SvxRes|', '');
    if (now.box) {
      const label = answers.shift() || 'OK';
      const text = await answer(page, label);
      console.log(`${name}: message "${text.replace(/\n/g, ' ')}" answered ${label}`);
    } else if (presses[key] && !pressed.has(now.handle)) {
      pressed.add(now.handle);
      await press(page, key, presses[key]);
    } else if (!now.open) {
      break;
    }
    await new Promise((r) => setTimeout(r, 30));
  }
  if (await page.$(dialog('CardBox'))) {
    await screenshot(page, `${name}-stuck`);
    throw new Error(`${name}: the card dialog did not end`);
  }
  const values = (await page.evaluate(() => [...window.svxSeen])).sort((a, b) => a - b);
  console.log(`${name}: progress values seen ${values.join(' ')}`);
  if (values.length < 2) throw new Error(`${name}: the progress bar did not move (${values.join(' ')})`);
}

async function main() {
  fs.mkdirSync(out, { recursive: true });
  for (const f of fs.readdirSync(out)) if (f.endsWith('.png')) fs.rmSync(path.join(out, f));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'svx-web-'));
  const home = path.join(work, 'home');
  const read = path.join(work, 'read');
  fs.mkdirSync(home);
  fs.mkdirSync(read);

  start(path.join(build, 'tools/boxsim/boxsim'), ['--chip', '29F040', '--path-file', path.join(work, 'box.path'),
    '--log', path.join(out, 'box.log')], {}, 'boxsim.stderr');
  const pty = await waitFile(path.join(work, 'box.path'), 10000);
  fs.writeFileSync(path.join(home, 'Stevanox.ini'),
    `[Options]\nPort=Com3\nPortType=RS232\nUser=Browser\nReadDirectory=${read}\n[Ports]\nCom3=${pty}\n`);
  const app = start(path.join(build, 'app/stevanox'), ['--web', '--no-open'], { STEVANOX_HOME: home },
    'stevanox.stderr');
  const address = await addressOf(app);
  console.log(`address ${address}`);

  let browser;
  try {
    browser = await puppeteer.launch({ executablePath: chromium, headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run'] });
  } catch (e) {
    skip(`Chromium could not start: ${e.message.split('\n')[0]}`);
  }
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1200, height: 900 });
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));

    const wrong = await page.goto(address.replace(/t=[0-9a-f]+/, 't=0123456789abcdef0123456789abcdef'));
    if (wrong.status() !== 403) throw new Error(`a wrong token got ${wrong.status()}, not 403`);
    await screenshot(page, 'wrong-token');

    await page.goto(address);
    await page.waitForSelector(`${dialog('Stevanox')} .ctl[data-tag="Exit"] button`, { timeout: STEP_MS });
    await screenshot(page, 'main-dialog');

    const second = await browser.createBrowserContext();
    const other = await second.newPage();
    const busy = await other.goto(address);
    if (busy.status() !== 409) throw new Error(`a second browser got ${busy.status()}, not 409`);
    await screenshot(other, 'second-browser');
    await second.close();

    const input = await page.$('#files');
    await input.uploadFile(...designs);
    await page.waitForFunction((sel, n) => document.querySelectorAll(`${sel} .ctl[data-tag="WriteList"] li`).length === n,
      { timeout: STEP_MS }, dialog('Stevanox'), designs.length);
    await page.waitForFunction((sel) => [...document.querySelectorAll(`${sel} img.picture`)]
      .every((i) => i.complete && i.naturalWidth > 0), { timeout: STEP_MS }, dialog('Stevanox'));
    await screenshot(page, 'designs-added');

    await cardJob(page, 'WriteCard', 'write', ['Yes', 'OK']);
    await screenshot(page, 'written');

    await cardJob(page, 'ReadCard', 'read', ['Yes', 'Yes', 'Yes', 'Yes', 'OK']);
    await page.waitForFunction((n) => {
      const imgs = [...document.querySelectorAll('#gallery img')];
      return imgs.length >= n && imgs.every((i) => i.complete && i.naturalWidth > 0);
    }, { timeout: STEP_MS }, designs.length);
    const names = await page.$$eval('#gallery li div', (d) => d.map((e) => e.textContent));
    console.log(`decoded designs shown: ${names.join(', ')}`);
    await screenshot(page, 'read-back');

    await press(page, 'Stevanox', 'Exit');
    await page.waitForSelector('#ended:not([hidden])', { timeout: STEP_MS });
    await screenshot(page, 'ended');
    const code = await new Promise((r) => (app.exitCode !== null ? r(app.exitCode) : app.on('exit', r)));
    if (code !== 0) throw new Error(`stevanox ended with ${code}`);
  } finally {
    await browser.close();
    stopAll();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log('browser test passed');
}

main().catch((e) => {
  console.error(`FAILED: ${e.stack || e.message}`);
  stopAll();
  process.exit(1);
});
