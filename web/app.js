// The page: takes files and folders, sends them one at a time to the worker
// (engine.js) and shows a row per file with its result and downloads.
'use strict';

const midiname = /\.(mid|midi|kar|rmi|smf)$/i;
const outcometext = {
  converted: 'Converted',
  copied: 'Already format 0, copied',
  salvaged: 'Not converted completely; the file holds what was kept',
  failed: 'Not converted',
  skipped: 'Skipped: not a MIDI file name',
};

const ui = {
  files: document.getElementById('files'),
  folder: document.getElementById('folder'),
  dropzone: document.getElementById('dropzone'),
  exact: document.getElementById('exact'),
  status: document.getElementById('status'),
  overall: document.getElementById('overall'),
  zip: document.getElementById('zip'),
  save: document.getElementById('save'),
  clear: document.getElementById('clear'),
  rows: document.querySelector('#rows tbody'),
};

// Every file taken, in the order given: {id, file, path, outpath, outcome, output, row cells}.
let entries = [];
let waiting = [];
let running = false;
let nextid = 1;
let worker = null;
const pending = new Map();
const outnames = new Set();

// The worker's script as a blob: a page opened from disk may load neither a
// worker script by its address nor a module worker. Made once, kept for a
// worker started again after a failure.
let workerurl = null;

function startworker() {
  if (!workerurl) {
    const source = '(' + smflatengine.toString() + ')();';
    workerurl = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  }
  worker = new Worker(workerurl);
  worker.onmessage = (event) => {
    const reply = event.data;
    const entry = pending.get(reply.id);
    if (!entry) return;
    if (reply.type === 'progress') {
      entry.progress.value = reply.percent;
      return;
    }
    pending.delete(reply.id);
    entry.resolve(reply);
  };
  // A worker that failed as a whole (out of memory, say) fails its file; the
  // next file gets a new worker.
  worker.onerror = (event) => {
    event.preventDefault();
    const message = 'The file could not be processed' + (event.message ? ': ' + event.message : '.');
    for (const entry of pending.values()) entry.resolve({ outcome: 'failed', message, output: null, summary: '' });
    pending.clear();
    worker.terminate();
    worker = null;
  };
}

// A name not yet used by another output: "song (2).mid" for a second "song.mid".
function uniquename(path) {
  let name = path;
  for (let n = 2; outnames.has(name.toLowerCase()); ++n) name = path.replace(/(\.[^./]*)?$/, (ext) => ` (${n})${ext}`);
  outnames.add(name.toLowerCase());
  return name;
}

function cell(row, label, text) {
  const td = document.createElement('td');
  if (label) td.dataset.label = label;
  if (text !== undefined) td.textContent = text;
  row.appendChild(td);
  return td;
}

function addentry(file, path) {
  const entry = { id: nextid++, file, path, outcome: null, output: null };
  const row = document.createElement('tr');
  entry.row = row;
  const name = cell(row, '', path);
  name.className = 'name';
  entry.tracks = cell(row, 'Tracks');
  entry.duration = cell(row, 'Duration');
  entry.result = cell(row, 'Result');
  entry.result.className = 'result';
  entry.actions = cell(row, '');
  ui.rows.appendChild(row);
  entries.push(entry);
  if (!file) {
    const message = 'It could not be read from the drop: choose it with the buttons above instead.';
    finish(entry, { outcome: 'failed', message, output: null, summary: '' });
    return;
  }
  if (!midiname.test(path)) {
    finish(entry, { outcome: 'skipped', message: '', output: null, summary: '' });
    return;
  }
  entry.outpath = uniquename(path);
  entry.result.textContent = 'Waiting';
  waiting.push(entry);
}

function finish(entry, reply) {
  entry.outcome = reply.outcome;
  entry.output = reply.output || null;
  entry.row.className = 'outcome-' + reply.outcome;
  entry.tracks.textContent = reply.tracks ?? '';
  entry.duration.textContent = reply.duration ?? '';
  entry.result.textContent = outcometext[reply.outcome];
  if (entry.output && entry.outpath !== entry.path) {
    // A second file of the same name is not written over the first.
    const renamed = document.createElement('div');
    renamed.className = 'message';
    renamed.textContent = 'Named ' + entry.outpath + ', as an earlier file has its name.';
    entry.result.appendChild(renamed);
  }
  if (reply.message) {
    const message = document.createElement('div');
    message.className = 'message';
    message.textContent = reply.message;
    entry.result.appendChild(message);
  }
  entry.actions.textContent = '';
  if (entry.output) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'small';
    button.textContent = 'Download';
    button.setAttribute('aria-label', 'Download ' + entry.outpath);
    button.addEventListener('click', () => download(new Blob([entry.output], { type: 'audio/midi' }), basename(entry.outpath)));
    entry.actions.appendChild(button);
  }
  if (reply.summary) {
    const details = document.createElement('details');
    const summary = document.createElement('summary');
    summary.textContent = 'Summary';
    summary.setAttribute('aria-label', 'Summary of ' + entry.path);
    const text = document.createElement('pre');
    text.textContent = reply.summary;
    details.append(summary, text);
    entry.actions.appendChild(details);
  }
}

function basename(path) {
  return path.split('/').pop();
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function convertfile(entry, bytes) {
  if (!worker) startworker();
  return new Promise((resolve) => {
    entry.resolve = resolve;
    pending.set(entry.id, entry);
    worker.postMessage({ id: entry.id, name: entry.path, bytes, exact: ui.exact.checked }, [bytes]);
  });
}

function counts() {
  const done = entries.filter((e) => e.outcome);
  const count = (outcome) => done.filter((e) => e.outcome === outcome).length;
  return { done: done.length, converted: count('converted'), copied: count('copied'),
    salvaged: count('salvaged'), failed: count('failed'), skipped: count('skipped') };
}

function showstate() {
  const c = counts();
  ui.overall.max = Math.max(entries.length, 1);
  ui.overall.value = c.done;
  const withoutput = entries.some((e) => e.output);
  ui.zip.disabled = running || !withoutput;
  ui.save.disabled = running || !withoutput;
  ui.clear.disabled = running || entries.length === 0;
  // A screen reader hears the count once the work is done, not after every file.
  ui.status.setAttribute('aria-busy', running ? 'true' : 'false');
  if (entries.length === 0) {
    ui.status.textContent = 'No files yet.';
  } else if (running) {
    ui.status.textContent = `Working: ${c.done} of ${entries.length} files done.`;
  } else {
    const parts = [`${c.converted} converted`, `${c.copied} already format 0`];
    if (c.salvaged) parts.push(`${c.salvaged} not converted completely`);
    parts.push(`${c.failed} not converted`);
    if (c.skipped) parts.push(`${c.skipped} skipped`);
    ui.status.textContent = 'Done: ' + parts.join(', ') + '.';
  }
}

async function run() {
  if (running) return;
  running = true;
  showstate();
  while (waiting.length) {
    const entry = waiting.shift();
    entry.result.textContent = 'Converting ';
    entry.progress = document.createElement('progress');
    entry.progress.max = 100;
    entry.progress.value = 0;
    entry.progress.setAttribute('aria-label', 'Progress of ' + entry.path);
    entry.result.appendChild(entry.progress);
    let reply;
    try {
      // Read only now, so that the page holds one file's bytes at a time.
      const bytes = await entry.file.arrayBuffer();
      reply = await convertfile(entry, bytes);
    } catch (e) {
      reply = { outcome: 'failed', message: 'The file could not be read.', output: null, summary: '' };
    }
    entry.file = null;
    finish(entry, reply);
    showstate();
  }
  running = false;
  showstate();
}

function take(list) {
  for (const { file, path } of list) addentry(file, path);
  showstate();
  run();
}

// The files of a drop, with folders read through: [{file, path}], and the
// names of what could not be read. The items are taken at once: they are
// gone once the drop event has been handled.
async function dropped(items) {
  const found = [];
  const unread = [];
  const readentry = async (entry, file) => {
    const path = entry.fullPath.replace(/^\//, '');
    if (entry.isFile) {
      try {
        file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      } catch (e) {
        // Some browsers give the file itself but not its entry's.
        if (!file) {
          unread.push(path);
          return;
        }
      }
      found.push({ file, path });
      return;
    }
    try {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) await readentry(child, null);
      }
    } catch (e) {
      unread.push(path);
    }
  };
  const roots = items
    .filter((item) => item.kind === 'file')
    .map((item) => ({ entry: item.webkitGetAsEntry ? item.webkitGetAsEntry() : null, file: item.getAsFile() }));
  for (const { entry, file } of roots) {
    if (entry) await readentry(entry, file);
    else if (file) found.push({ file, path: file.name });
  }
  return { found, unread };
}

ui.files.addEventListener('change', () => {
  take([...ui.files.files].map((file) => ({ file, path: file.name })));
  ui.files.value = '';
});
ui.folder.addEventListener('change', () => {
  take([...ui.folder.files].map((file) => ({ file, path: file.webkitRelativePath || file.name })));
  ui.folder.value = '';
});
ui.dropzone.addEventListener('dragover', (event) => {
  event.preventDefault();
  ui.dropzone.classList.add('over');
});
ui.dropzone.addEventListener('dragleave', () => ui.dropzone.classList.remove('over'));
ui.dropzone.addEventListener('drop', async (event) => {
  event.preventDefault();
  ui.dropzone.classList.remove('over');
  const { found, unread } = await dropped([...event.dataTransfer.items]);
  take([...found, ...unread.map((path) => ({ file: null, path }))]);
});
// A file dropped beside the zone is not opened by the browser in place of the page.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => event.preventDefault());

function outputs() {
  return entries.filter((e) => e.output);
}

ui.zip.addEventListener('click', () => {
  try {
    download(makezip(outputs().map((e) => ({ name: e.outpath, data: e.output }))), 'smflat.zip');
  } catch (e) {
    ui.status.textContent = 'The files are too large for one zip archive: download them one by one or save them into a folder.';
  }
});

if (window.showDirectoryPicker) {
  ui.save.hidden = false;
  ui.save.addEventListener('click', async () => {
    let folder;
    try {
      folder = await window.showDirectoryPicker({ mode: 'readwrite' });
    } catch (e) {
      return; // the user chose no folder
    }
    let written = 0;
    try {
      for (const entry of outputs()) {
        const parts = entry.outpath.split('/');
        let place = folder;
        for (const part of parts.slice(0, -1)) place = await place.getDirectoryHandle(part, { create: true });
        const handle = await place.getFileHandle(parts[parts.length - 1], { create: true });
        const stream = await handle.createWritable();
        await stream.write(entry.output);
        await stream.close();
        ++written;
      }
      ui.status.textContent = `${written} files saved into the folder ${folder.name}.`;
    } catch (e) {
      ui.status.textContent = `Saving stopped after ${written} files: ${e.message}`;
    }
  });
}

ui.clear.addEventListener('click', () => {
  entries = [];
  waiting = [];
  outnames.clear();
  ui.rows.textContent = '';
  showstate();
  ui.files.focus();
});

showstate();
