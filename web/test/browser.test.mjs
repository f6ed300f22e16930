// The page in a real browser: files and a folder given through the page's
// file inputs, each row's result and message, the downloaded bytes (one by
// one and as a zip) against the native smflat, the summaries against the
// native smfinfo, from disk (file:) and from a web server on 127.0.0.1.
//
// Environment: SMFKIT_WEB_DIR (the built page), SMFLAT_NATIVE (native smflat;
// smfinfo is looked for in ../tools beside it), CHROMIUM (else on PATH),
// FIREFOX (else on PATH; its test is skipped without one).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const webdir = process.env.SMFKIT_WEB_DIR;
const smflat = process.env.SMFLAT_NATIVE;
const smfinfo = path.join(path.dirname(smflat), '..', 'tools', 'smfinfo');
const chromium =
  process.env.CHROMIUM ||
  ['chromium', 'chromium-browser', 'google-chrome']
    .map((name) => spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim())
    .find((found) => found);

// Firefox, where there is one (FIREFOX or on PATH): the page's rows there too.
const firefox =
  process.env.FIREFOX ||
  ['firefox-esr', 'firefox']
    .map((name) => spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim())
    .find((found) => found);

// --- Standard MIDI File bytes -------------------------------------------------

const bytes = (...parts) => Buffer.concat(parts.map((p) => (Buffer.isBuffer(p) ? p : Buffer.from(p))));
const u32 = (n) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const header = (format, tracks, division = 96) => bytes('MThd', u32(6), [0, format, tracks >> 8, tracks & 255, division >> 8, division & 255]);
const track = (...events) => {
  const body = bytes(...events, [0x00, 0xff, 0x2f, 0x00]);
  return bytes('MTrk', u32(body.length), body);
};
const note = (channel, key, delta = 0x30) => [0x00, 0x90 | channel, key, 0x60, delta, 0x80 | channel, key, 0x40];
const tempo = [0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20];
const named = (text) => [0x00, 0xff, 0x03, text.length, ...Buffer.from(text)];

const format1 = bytes(
  header(1, 3),
  track(named('tempo'), tempo),
  track(named('piano'), [0x00, 0xc0, 0x00], note(0, 60), note(0, 64)),
  track(named('bass'), [0x00, 0xc1, 0x21], note(1, 36, 0x60), [0x00, 0xb1, 0x07, 0x50], note(1, 43))
);
// Two tracks on one channel with different programs: what -exact is for.
const conflicting = bytes(
  header(1, 2),
  track([0x00, 0xc0, 0x00], note(0, 60), note(0, 62)),
  track([0x00, 0xc0, 0x18], [0x00, 0xb0, 0x07, 0x20], note(0, 67), note(0, 69))
);
const format0 = bytes(header(0, 1), track(tempo, [0x00, 0xc0, 0x05], note(0, 60), note(0, 67)));
// The second track's chunk claims more bytes than the file has.
const whole = bytes(header(1, 2), track(tempo, note(0, 60)), track(note(1, 50), note(1, 52)));
const damaged = whole.subarray(0, whole.length - 9);
const format2 = bytes(header(2, 2), track(note(0, 60)), track(note(0, 62)));

const fixtures = {
  'song.mid': format1,
  'karaoke.KAR': conflicting,
  'single.midi': format0,
  'broken.mid': damaged,
  'letter.mid': Buffer.from('Dear reader, this is not a MIDI file.\n'),
  'empty.smf': Buffer.alloc(0),
  'patterns.mid': format2,
  'notes.txt': Buffer.from('not music'),
  '-dash.mid': format1,
};
// A folder with a subfolder.
const folder = {
  'album/one.mid': format1,
  'album/extra/two.MID': conflicting,
  'album/extra/cover.jpg': Buffer.from([0xff, 0xd8, 0xff, 0xe0]),
};

// --- The native programs' results --------------------------------------------

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'smflat-web-'));

function writeall(root, files) {
  for (const [name, data] of Object.entries(files)) {
    fs.mkdirSync(path.join(root, path.dirname(name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), data);
  }
}

// What the native smflat makes of one file: the outcome of a run over
// several files, its output, and the messages of a run on the file alone.
function native(name, data, exact) {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  const base = path.basename(name);
  fs.writeFileSync(path.join(dir, base), data);
  fs.mkdirSync(path.join(dir, 'converted'));
  const options = exact ? ['-exact'] : [];
  const batch = spawnSync(smflat, [...options, '-o', 'converted', '--', base], { cwd: dir, encoding: 'utf8' });
  const line = batch.stderr;
  const outcome = line.includes(': converted into ')
    ? 'converted'
    : line.includes(': already format 0, copied into ')
      ? 'copied'
      : line.includes(': not converted completely')
        ? 'salvaged'
        : 'failed';
  const outfile = path.join(dir, 'converted', base);
  const output = fs.existsSync(outfile) ? fs.readFileSync(outfile) : null;
  fs.rmSync(outfile, { force: true });
  const alone = spawnSync(smflat, ['-quiet', ...options, '--', base, 'converted/' + base], { cwd: dir, encoding: 'utf8' });
  const message = (alone.stderr + alone.stdout)
    .split(/[\r\n]+/)
    .filter((l) => l && !/^\d+%$/.test(l) && !l.startsWith('output written to '))
    .join('\n');
  const info = spawnSync(smfinfo, ['--', base], { cwd: dir, encoding: 'utf8' });
  return { outcome, output, message, summary: (info.stdout + info.stderr).replace(/\n+$/, '') };
}

// --- A zip archive's entries, read independently of the page's writer --------

function unzip(data) {
  const entries = {};
  let end = data.length - 22;
  while (end >= 0 && data.readUInt32LE(end) !== 0x06054b50) --end;
  assert.ok(end >= 0, 'the zip has its end record');
  const count = data.readUInt16LE(end + 10);
  let at = data.readUInt32LE(end + 16);
  for (let i = 0; i < count; ++i) {
    assert.equal(data.readUInt32LE(at), 0x02014b50);
    const size = data.readUInt32LE(at + 20);
    const namelength = data.readUInt16LE(at + 28);
    const extra = data.readUInt16LE(at + 30) + data.readUInt16LE(at + 32);
    const offset = data.readUInt32LE(at + 42);
    const name = data.subarray(at + 46, at + 46 + namelength).toString('utf8');
    const localname = data.readUInt16LE(offset + 26) + data.readUInt16LE(offset + 28);
    entries[name] = data.subarray(offset + 30 + localname, offset + 30 + localname + size);
    at += 46 + namelength + extra;
  }
  return entries;
}

// --- The browser ----------------------------------------------------------

let browser;
let server;
let serverurl;
const screenshots = process.env.SMFKIT_WEB_DIR;

before(async () => {
  assert.ok(webdir && fs.existsSync(path.join(webdir, 'index.html')), 'SMFKIT_WEB_DIR holds the page');
  assert.ok(smflat && fs.existsSync(smflat), 'SMFLAT_NATIVE is the native smflat');
  assert.ok(chromium, 'a chromium is found (CHROMIUM or on PATH)');
  writeall(path.join(work, 'files'), fixtures);
  writeall(path.join(work, 'folder'), folder);
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${path.join(work, 'profile')}`,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, ignoreDefaultArgs: ['--headless=new'] });
  server = http.createServer((request, response) => {
    const name = path.join(webdir, path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)));
    const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }[path.extname(name)];
    if (!name.startsWith(webdir) || !type || !fs.existsSync(name)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': type }).end(fs.readFileSync(name));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  serverurl = `http://127.0.0.1:${server.address().port}/index.html`;
});

after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

async function openpage(url, downloads) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const session = await browser.target().createCDPSession();
  fs.mkdirSync(downloads, { recursive: true });
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  await page.goto(url);
  return { page, errors };
}

// Waits until every row has its result; the rows as {name, tracks, duration, result, message, summary}.
async function rows(page, count) {
  await page.waitForFunction(
    (n) => {
      const all = [...document.querySelectorAll('#rows tbody tr')];
      return all.length === n && all.every((r) => r.className.startsWith('outcome-'));
    },
    { timeout: 60000 },
    count
  );
  return page.$$eval('#rows tbody tr', (all) =>
    all.map((r) => ({
      name: r.cells[0].textContent,
      outcome: r.className.replace('outcome-', ''),
      tracks: r.cells[1].textContent,
      duration: r.cells[2].textContent,
      message: [...r.querySelectorAll('.message')].map((m) => m.textContent).join('\n'),
      summary: r.querySelector('pre')?.textContent ?? '',
      download: !!r.querySelector('button'),
    }))
  );
}

async function downloaded(dir, name) {
  const file = path.join(dir, name);
  for (let i = 0; i < 200 && !fs.existsSync(file); ++i) await new Promise((r) => setTimeout(r, 50));
  assert.ok(fs.existsSync(file), `${name} was downloaded`);
  return fs.readFileSync(file);
}

async function checkpage(url, label) {
  const downloads = path.join(work, 'downloads-' + label);
  const { page, errors } = await openpage(url, downloads);
  const picker = await page.$('#files');
  await picker.uploadFile(...Object.keys(fixtures).map((name) => path.join(work, 'files', name)));
  const folderpicker = await page.$('#folder');
  await folderpicker.uploadFile(path.join(work, 'folder', 'album'));
  const all = { ...fixtures, ...folder };
  const shown = await rows(page, Object.keys(all).length);

  const expected = {};
  for (const row of shown) {
    const key = Object.keys(all).find((name) => name === row.name || name.endsWith('/' + row.name));
    assert.ok(key, `row ${row.name} is one of the files given`);
    if (/\.(txt|jpg)$/.test(key)) {
      assert.equal(row.outcome, 'skipped', row.name);
      assert.equal(row.download, false);
      continue;
    }
    const want = native(key, all[key], false);
    expected[row.name] = want;
    assert.equal(row.outcome, want.outcome, `${row.name}: outcome (${row.message})`);
    assert.equal(row.summary, want.summary, `${row.name}: summary`);
    if (want.outcome === 'failed' || want.outcome === 'salvaged') assert.equal(row.message, want.message, `${row.name}: message`);
    assert.equal(row.download, want.output !== null, `${row.name}: a download exactly when there is an output`);
  }
  // The folder's files keep their place in it.
  assert.deepEqual(
    shown.map((r) => r.name).filter((n) => n.startsWith('album/')).sort(),
    Object.keys(folder).sort()
  );
  const song = shown.find((r) => r.name === 'song.mid');
  assert.equal(song.tracks, '3');
  assert.match(song.duration, /^\d+:\d\d\.\d\d\d$/);
  assert.equal(shown.find((r) => r.name === 'letter.mid').outcome, 'failed');
  assert.equal(shown.find((r) => r.name === 'single.midi').outcome, 'copied');
  // The closing count of a run over several files is no message of the file's.
  assert.equal(shown.find((r) => r.name === 'single.midi').message, '');

  // One download per file, byte for byte the native output.
  for (const row of shown.filter((r) => r.download)) {
    const button = await page.$(`#rows tbody tr:nth-child(${shown.indexOf(row) + 1}) button`);
    await button.click();
    const data = await downloaded(downloads, path.basename(row.name));
    assert.ok(data.equals(expected[row.name].output), `${row.name}: downloaded bytes are the native output`);
    fs.rmSync(path.join(downloads, path.basename(row.name)));
  }
  // All of them as one zip, with the folder's structure.
  await page.click('#zip');
  const archive = unzip(await downloaded(downloads, 'smflat.zip'));
  const withoutput = Object.keys(expected).filter((name) => expected[name].output);
  assert.deepEqual(Object.keys(archive).sort(), withoutput.sort());
  for (const name of withoutput) assert.ok(archive[name].equals(expected[name].output), `${name} in the zip`);
  if (spawnSync('python3', ['--version']).status === 0) {
    // An independent reader checks the archive's checksums.
    const check = spawnSync('python3', ['-c', 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)',
      path.join(downloads, 'smflat.zip')]);
    assert.equal(check.status, 0, 'python reads the zip with good checksums');
  }

  if (label === 'http') {
    // Saving into a folder, with the page's private folder standing in for the
    // one the user would pick (a headless browser shows no picker).
    await page.evaluate(() => { window.showDirectoryPicker = () => navigator.storage.getDirectory(); });
    await page.click('#save');
    await page.waitForFunction(() => /saved into the folder/.test(document.getElementById('status').textContent));
    const saved = await page.evaluate(async () => {
      const found = {};
      const walk = async (folder, prefix) => {
        for await (const [name, handle] of folder.entries()) {
          if (handle.kind === 'directory') await walk(handle, prefix + name + '/');
          else found[prefix + name] = [...new Uint8Array(await (await handle.getFile()).arrayBuffer())];
        }
      };
      await walk(await navigator.storage.getDirectory(), '');
      return found;
    });
    assert.deepEqual(Object.keys(saved).sort(), withoutput.sort());
    for (const name of withoutput) assert.ok(Buffer.from(saved[name]).equals(expected[name].output), `${name} saved`);
  }

  // The exact option, on a file given again: a second name of its own.
  await page.click('#exact');
  await picker.uploadFile(path.join(work, 'files', 'karaoke.KAR'));
  const again = (await rows(page, shown.length + 1)).at(-1);
  assert.equal(again.outcome, 'converted');
  assert.equal(again.message, 'Named karaoke (2).KAR, as an earlier file has its name.');
  await page.click(`#rows tbody tr:last-child button`);
  const exactdata = await downloaded(downloads, 'karaoke (2).KAR');
  assert.ok(exactdata.equals(native('karaoke.KAR', conflicting, true).output), 'the exact output is the native one');
  assert.ok(!exactdata.equals(expected['karaoke.KAR'].output), 'the exact option changes this file');

  assert.match(await page.$eval('#status', (e) => e.textContent), /^Done: 6 converted, 1 already format 0, /);
  assert.deepEqual(errors, [], 'no script errors');
  return page;
}

test('the page from disk: files and a folder, results and downloads as the native build', async () => {
  const page = await checkpage(pathToFileURL(path.join(webdir, 'index.html')).href, 'file');
  await page.setViewport({ width: 1000, height: 1400 });
  await page.screenshot({ path: path.join(screenshots, 'screenshot.png'), fullPage: true });
  // A phone's width: nothing wider than the window.
  await page.setViewport({ width: 360, height: 800 });
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scrolling');
  await page.screenshot({ path: path.join(screenshots, 'screenshot-narrow.png'), fullPage: true });
  await page.close();
});

test('the page from a web server on 127.0.0.1', async () => {
  const page = await checkpage(serverurl, 'http');
  await page.close();
});

test('every control has a name and is reached with the keyboard', async () => {
  const { page } = await openpage(pathToFileURL(path.join(webdir, 'index.html')).href, path.join(work, 'downloads-keys'));
  const unnamed = await page.$$eval('input, button, select, textarea', (all) =>
    all.filter((e) => !e.labels?.length && !e.getAttribute('aria-label') && !e.textContent.trim()).map((e) => e.id)
  );
  assert.deepEqual(unnamed, []);
  const reached = [];
  for (let i = 0; i < 8; ++i) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => document.activeElement.id));
  }
  for (const id of ['files', 'folder', 'exact']) assert.ok(reached.includes(id), `${id} is reached with Tab`);
  await page.focus('#exact');
  await page.keyboard.press('Space');
  assert.equal(await page.$eval('#exact', (e) => e.checked), true, 'the option is set with the keyboard');
  const text = await page.evaluate(() => document.body.innerText);
  assert.doesNotMatch(text, /command|terminal|prompt|DOS|usage:/i, 'no words of a terminal');
  await page.close();
});

test('files dropped onto the page', async () => {
  const downloads = path.join(work, 'downloads-drop');
  const { page, errors } = await openpage(pathToFileURL(path.join(webdir, 'index.html')).href, downloads);
  const box = await (await page.$('#dropzone')).boundingBox();
  const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const data = { items: [], files: ['song.mid', 'notes.txt'].map((n) => path.join(work, 'files', n)), dragOperationsMask: 1 };
  await page.mouse.dragEnter(point, data);
  await page.mouse.dragOver(point, data);
  await page.mouse.drop(point, data);
  const shown = await rows(page, 2);
  assert.deepEqual(shown.map((r) => [r.name, r.outcome]), [['song.mid', 'converted'], ['notes.txt', 'skipped']]);
  await page.click('#rows tbody tr:first-child button');
  assert.ok((await downloaded(downloads, 'song.mid')).equals(native('song.mid', format1, false).output));
  assert.deepEqual(errors, []);
  await page.close();
});

test('500 files at once and a 60 MB file: a row for each, the page answering throughout', async () => {
  const downloads = path.join(work, 'downloads-many');
  const { page, errors } = await openpage(pathToFileURL(path.join(webdir, 'index.html')).href, downloads);
  const many = path.join(work, 'many');
  fs.mkdirSync(many);
  const names = Array.from({ length: 500 }, (_, i) => `tune${String(i).padStart(3, '0')}.mid`);
  for (const name of names) fs.writeFileSync(path.join(many, name), format1);
  // Four tracks of 15 MB each, notes one tick apart.
  const notes = (channel) => Buffer.alloc(15 * 1024 * 1024, Buffer.from([0x00, 0x90 | channel, 60, 0x60, 0x01, 0x80 | channel, 60, 0x40]));
  const large = bytes(header(1, 4), ...[0, 1, 2, 3].map((c) => track(notes(c))));
  fs.writeFileSync(path.join(many, 'large.mid'), large);
  await (await page.$('#files')).uploadFile(...names.map((n) => path.join(many, n)), path.join(many, 'large.mid'));
  // The page answers while the worker converts.
  let answered = 0;
  while (!(await page.$eval('#status', (e) => e.textContent)).startsWith('Done')) {
    assert.equal(await page.evaluate(() => 1 + 1), 2);
    ++answered;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(answered > 1);
  const shown = await rows(page, names.length + 1);
  assert.ok(shown.every((r) => r.outcome === 'converted'), 'every file converted');
  await page.click('#rows tbody tr:last-child button');
  const data = await downloaded(downloads, 'large.mid');
  assert.ok(data.equals(native('large.mid', large, false).output), 'the large output is the native one');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the page from disk in Firefox', { skip: !firefox && 'no Firefox found' }, async () => {
  const other = await puppeteer.launch({ browser: 'firefox', executablePath: firefox, headless: true });
  try {
    const page = await other.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(pathToFileURL(path.join(webdir, 'index.html')).href);
    const given = ['song.mid', 'single.midi', 'broken.mid', 'letter.mid', 'notes.txt'];
    await (await page.$('#files')).uploadFile(...given.map((n) => path.join(work, 'files', n)));
    const shown = await rows(page, given.length);
    for (const row of shown) {
      const want = row.name === 'notes.txt' ? { outcome: 'skipped', summary: '' } : native(row.name, fixtures[row.name], false);
      assert.equal(row.outcome, want.outcome, row.name);
      assert.equal(row.summary, want.summary, row.name);
    }
    assert.deepEqual(errors, []);
  } finally {
    await other.close();
  }
});
