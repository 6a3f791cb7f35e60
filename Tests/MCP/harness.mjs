// The assistant server as an assistant meets it: the official SDK client starts the real
// `tidora mcp serve`, which talks to a real TidoraAgent running on a temporary home. The agent, the
// tool and the raw client come from the build (TIDORA_AGENT, TIDORA_TOOL, TIDORA_RAW_CLIENT, set by
// ctest).

import { randomUUID } from 'node:crypto';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const programs = {
  agent: required('TIDORA_AGENT'),
  tool: required('TIDORA_TOOL'),
  rawClient: required('TIDORA_RAW_CLIENT'),
};

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (run this test through ctest)`);
  return value;
}

const fixtureBlobBytes = 50_000;
const day = 24 * 60 * 60 * 1000;

// Writes a file of `bytes` characters, its folders first.
function file(home, relative, bytes) {
  const target = path.join(home, relative);
  fs.mkdirSync(path.dirname(target), { recursive: true });
  fs.writeFileSync(target, 'x'.repeat(bytes));
  return target;
}

// A small home: two app caches, a Trash, an old disk image (an installer the rules review) and
// ordinary files that no rule takes.
export function layFixtureHome(home) {
  file(home, 'Library/Caches/com.example.app/blobs/a.bin', fixtureBlobBytes);
  file(home, 'Library/Caches/com.example.app/index', 5);
  const diskImage = file(home, 'Downloads/Installer.dmg', 300_000);
  // The installers rule takes only images older than three days.
  const tenDaysAgo = new Date(Date.now() - 10 * day);
  fs.utimesSync(diskImage, tenDaysAgo, tenDaysAgo);
  return {
    cache: path.join(home, 'Library/Caches/com.example.app'),
    toolCache: file(home, 'Library/Caches/org.sample.tool', 20_000),
    trash: path.dirname(file(home, '.Trash/old.txt', 300)),
    diskImage,
    notes: file(home, 'Downloads/notes.txt', 40),
    document: file(home, 'Documents/report.txt', 100),
  };
}

// This process's environment without what points at a home or an agent, and `extra`.
function environmentWith(extra) {
  const env = { ...process.env };
  for (const name of ['HOME', 'XDG_DATA_HOME', 'TIDORA_RUNTIME_DIR', 'TIDORA_OUTPUT']) delete env[name];
  return { ...env, ...extra };
}

// Resolves once `ready()` holds: it is asked at once and again each time a file in `folder`
// changes. Rejects when `child` ends first; a fault that leaves both waiting fails at the test's
// own time-out.
function waitForFiles(folder, ready, child) {
  return new Promise((resolve, reject) => {
    let done = false;
    const watcher = fs.watch(folder);
    const finish = (error) => {
      if (done) return;
      done = true;
      watcher.close();
      child.off('exit', ended);
      if (error) reject(error);
      else resolve();
    };
    const check = () => {
      if (ready()) finish();
    };
    const ended = () => {
      check();
      finish(new Error(`the agent ended (${child.exitCode ?? child.signalCode})`));
    };
    watcher.on('change', check);
    child.once('exit', ended);
    check();
  });
}

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

// A hard link where the file system allows one (the programs are large), else a copy.
function place(from, to) {
  try {
    fs.linkSync(from, to);
  } catch {
    fs.copyFileSync(from, to);
    fs.chmodSync(to, 0o755);
  }
}

// A real TidoraAgent on a temporary home and runtime folder (mode 0700), its log in a file. The
// agent runs from a copy of the bundle whose application is the raw client, so that the test
// decides approvals as the application does.
export class AgentRun {
  constructor() {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidora-mcp-'));
    const programsFolder = path.join(this.dir, 'Tidora.app/Contents/MacOS');
    fs.mkdirSync(programsFolder, { recursive: true });
    this.program = path.join(programsFolder, 'TidoraAgent');
    this.application = path.join(programsFolder, 'Tidora');
    place(programs.agent, this.program);
    place(programs.rawClient, this.application);
    this.home = path.join(this.dir, 'home');
    this.runtime = path.join(this.dir, 'runtime');
    this.log = path.join(this.dir, 'agent.log');
    fs.mkdirSync(this.home);
    // A desktop opener that writes down each address the agent opens to show an approval.
    this.bin = path.join(this.dir, 'bin');
    this.opened = path.join(this.dir, 'opened');
    fs.mkdirSync(this.bin);
    fs.writeFileSync(path.join(this.bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${this.opened}'\n`, {
      mode: 0o755,
    });
    fs.mkdirSync(this.runtime, { mode: 0o700 });
    fs.chmodSync(this.runtime, 0o700);
    this.process = null;
  }

  get env() {
    return { HOME: this.home, TIDORA_RUNTIME_DIR: this.runtime };
  }

  // Starts the agent and waits until it says it has started: it serves calls from then on.
  async start() {
    const log = fs.openSync(this.log, 'a');
    const env = { ...environmentWith(this.env), PATH: `${this.bin}:${process.env.PATH}` };
    this.process = spawn(this.program, [], { env, stdio: ['ignore', log, log] });
    fs.closeSync(log);
    const started = ` started, pid ${this.process.pid},`;
    try {
      await waitForFiles(this.dir, () => readText(this.log).includes(started), this.process);
    } catch (error) {
      throw new Error(`the agent did not start (${error.message}): ${readText(this.log)}`);
    }
  }

  // The addresses the agent has opened to show approvals, oldest first.
  presented() {
    return readText(this.opened).split('\n').filter((line) => line !== '');
  }

  // Waits until `ready()` holds, asking again each time the agent shows an approval.
  async whenPresented(ready) {
    await waitForFiles(this.dir, ready, this.process);
  }

  // Ends the agent (SIGTERM) and waits for it.
  async stop() {
    if (!this.process) return;
    const agent = this.process;
    this.process = null;
    if (agent.exitCode === null && agent.signalCode === null) {
      const exited = once(agent, 'exit');
      agent.kill('SIGTERM');
      await exited;
    }
  }

  // Runs the tool to its end with this agent's environment.
  tool(args) {
    return spawnSync(programs.tool, args, { env: environmentWith(this.env), encoding: 'utf8' });
  }

  // The agent's reply to one method, sent by the bundle's application.
  send(method) {
    const request = {
      id: randomUUID().toUpperCase(),
      protocolVersion: 2,
      client: { kind: 'app', name: 'Tidora', version: '0.1.0' },
      method,
    };
    const sent = spawnSync(this.application, [path.join(this.runtime, 'com.tidora.agent')], {
      input: JSON.stringify(request),
      encoding: 'utf8',
    });
    if (sent.status !== 0) throw new Error(`the application could not ask the agent: ${sent.status} ${sent.stderr}`);
    return JSON.parse(sent.stdout);
  }

  // The user's decision on an approval request, made in the application.
  decide(id, approve) {
    return this.send({ resolveApproval: { id, approve } });
  }

  // The requests waiting for the user.
  pending() {
    return this.send({ pendingApprovals: {} });
  }

  async remove() {
    await this.stop();
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// An SDK client named `name` connected to a new `tidora mcp serve` of this agent. The transport
// passes the server only the variables given here (and a few of its own choosing).
export async function connect(agent, name = 'sdk-test') {
  const transport = new StdioClientTransport({
    command: programs.tool,
    args: ['mcp', 'serve'],
    env: { HOME: agent.home, TIDORA_RUNTIME_DIR: agent.runtime, PATH: process.env.PATH },
    stderr: 'pipe',
  });
  let errors = '';
  transport.stderr?.on('data', (chunk) => {
    errors += chunk;
  });
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(transport);
  return { client, transport, errors: () => errors };
}

// The texts of a tool result, and its JSON text (the last one) parsed.
export function texts(result) {
  return result.content.map((item) => item.text);
}
export function payload(result) {
  return JSON.parse(texts(result).at(-1));
}
