// The page's worker: runs the converter and the summary printer on one file
// at a time, each in a fresh instance of its WebAssembly program on an
// in-memory file system. Nothing leaves the worker but messages to the page.
//
// Request:  {id, name, bytes (ArrayBuffer), exact}
// Replies:  {id, type: "progress", percent}
//           {id, type: "done", outcome, message, output (ArrayBuffer or null),
//            summary, tracks, duration}
// outcome: "converted", "copied", "salvaged" or "failed".

const decoder = new TextDecoder();

// Runs one program's main() with `args` after `prepare(FS)`, in an instance
// of its own that is dropped afterwards, so that its memory goes with it.
// `onerrbyte` sees each byte written to standard error as it comes.
async function runprogram(factory, args, prepare, onerrbyte) {
  const out = [];
  const err = [];
  let status = null;
  const program = await factory({
    noInitialRun: true,
    stdin: () => null,
    stdout: (byte) => { if (byte !== null) out.push(byte & 255); },
    stderr: (byte) => {
      if (byte === null) return;
      err.push(byte & 255);
      if (onerrbyte) onerrbyte(byte & 255);
    },
    onExit: (code) => { status = code; },
    print: () => {},
    printErr: () => {},
  });
  prepare(program.FS);
  try {
    const returned = program.callMain(args);
    if (status === null && typeof returned === 'number') status = returned;
  } catch (e) {
    if (e && typeof e.status === 'number') status = e.status;
    else if (status === null) {
      // The program stopped short: most often the memory a page may use is
      // not enough for the file.
      const text = /memory/i.test(String(e && e.message)) ? 'not enough memory for this file' : String(e && e.message ? e.message : e);
      err.push(...new TextEncoder().encode('\n' + text + '\n'));
      status = 1;
    }
  }
  return { program, status, out: decoder.decode(new Uint8Array(out)), err: decoder.decode(new Uint8Array(err)) };
}

function readoutput(FS, path) {
  try {
    const bytes = FS.readFile(path);
    return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  } catch (e) {
    return null;
  }
}

// The format a Standard MIDI File's header gives, or -1.
function headerformat(bytes) {
  const b = new Uint8Array(bytes, 0, Math.min(bytes.byteLength, 14));
  if (b.length < 14 || b[0] !== 0x4d || b[1] !== 0x54 || b[2] !== 0x68 || b[3] !== 0x64) return -1;
  return (b[8] << 8) | b[9];
}

// The converter's messages for the page: its percentages and the line that
// only names the output are shown by the page in its own way.
function messages(text) {
  return text
    .split(/[\r\n]+/)
    .filter((line) => line !== '' && !/^\d+%$/.test(line) && !/^output written to /.test(line))
    .join('\n');
}

function summaryfacts(text) {
  const first = text.split('\n')[0] || '';
  const tracks = /, (\d+) tracks?,/.exec(first);
  const duration = / duration ([0-9:.]+)/.exec(first);
  return { tracks: tracks ? Number(tracks[1]) : null, duration: duration ? duration[1] : null };
}

// The folder of the program's in-memory file system where each file is converted.
const memfolder = '/page';

async function convertone(request) {
  const { id, bytes, exact } = request;
  // The file's own name, which the messages show; "--" keeps a name that
  // begins like an option a name.
  const base = request.name.split('/').pop() || 'file.mid';
  const target = 'converted/' + base;
  const place = (FS) => {
    FS.mkdir(memfolder);
    FS.chdir(memfolder);
    FS.mkdir(memfolder + '/converted');
    FS.writeFile(memfolder + '/' + base, new Uint8Array(bytes));
  };

  let percent = -1;
  let digits = '';
  const progress = (byte) => {
    if (byte >= 0x30 && byte <= 0x39) {
      digits += String.fromCharCode(byte);
      return;
    }
    if (byte === 0x25 && digits !== '' && Number(digits) !== percent) {
      percent = Number(digits);
      postMessage({ id, type: 'progress', percent });
    }
    digits = '';
  };
  const options = exact ? ['-exact'] : [];

  let run = await runprogram(SmflatProgram, [...options, '--', base, target], place, progress);
  let outcome;
  let output = readoutput(run.program.FS, memfolder + '/' + target);
  let message = messages(run.err + run.out);
  if (run.status === 0 && output) {
    outcome = 'converted';
  } else if (output) {
    outcome = 'salvaged';
  } else if (headerformat(bytes) === 0) {
    // A format-0 source is copied as it is, as a run over several files does.
    run = await runprogram(SmflatProgram, [...options, '-o', 'converted', '--', base], place, null);
    output = readoutput(run.program.FS, memfolder + '/' + target);
    outcome = run.status === 0 && output ? 'copied' : 'failed';
    message = messages(run.err + run.out)
      .split('\n')
      .filter((line) => !/^\d+ converted, \d+ copied, \d+ skipped, \d+ failed$/.test(line) && !line.includes('already format 0, copied into'))
      .join('\n');
  } else {
    outcome = 'failed';
  }
  run = null;

  const info = await runprogram(SmfinfoProgram, ['--', base], place, null);
  const summary = (info.out + info.err).replace(/\n+$/, '');
  const facts = summaryfacts(info.out);
  const reply = { id, type: 'done', outcome, message, output, summary, tracks: facts.tracks, duration: facts.duration };
  postMessage(reply, output ? [output] : []);
}

let queue = Promise.resolve();
onmessage = (event) => {
  const request = event.data;
  queue = queue.then(() =>
    convertone(request).catch((e) =>
      postMessage({
        id: request.id,
        type: 'done',
        outcome: 'failed',
        message: 'The file could not be processed: ' + (e && e.message ? e.message : String(e)),
        output: null,
        summary: '',
        tracks: null,
        duration: null,
      })
    )
  );
};
