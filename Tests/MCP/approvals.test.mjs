// Cleans that need the user, through the official SDK client: the assistant files the request and
// waits a bounded time, the user decides in the application (here the raw client from the agent's
// bundle), and check_approval reads the outcome.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { AgentRun, connect, layFixtureHome, payload, texts } from './harness.mjs';

const long = { timeout: 600_000 };
const day = 24 * 60 * 60 * 1000;

let agent;
let session;
let plan;

// Another old disk image beside the fixture's: each test needs one of its own.
function diskImage(home, name) {
  const file = path.join(home, 'Downloads', name);
  fs.writeFileSync(file, 'x'.repeat(200_000));
  const tenDaysAgo = new Date(Date.now() - 10 * day);
  fs.utimesSync(file, tenDaysAgo, tenDaysAgo);
  return file;
}

// The plan item of a file in the Downloads folder.
function item(name) {
  const found = plan.topItems.find((candidate) => candidate.path === `~/Downloads/${name}`);
  assert.ok(found, JSON.stringify(plan.topItems.map((candidate) => candidate.path)));
  return found;
}

// The approval requests waiting for the user, from the agent's reply however it nests them.
function pendingIds() {
  const ids = [];
  const visit = (value) => {
    if (Array.isArray(value)) value.forEach(visit);
    else if (value && typeof value === 'object') {
      if (typeof value.id === 'string' && value.status === 'pending') ids.push(value.id);
      Object.values(value).forEach(visit);
    }
  };
  visit(agent.pending());
  return ids;
}

before(async () => {
  agent = new AgentRun();
  layFixtureHome(agent.home);
  diskImage(agent.home, 'Second.dmg');
  diskImage(agent.home, 'Third.dmg');
  await agent.start();
  session = await connect(agent, 'ck-test');
  plan = payload(await session.client.callTool({ name: 'scan', arguments: { top: 100 } }, undefined, long));
});

after(async () => {
  await session?.client.close();
  await agent?.remove();
});

const clean = (name, waitSeconds) =>
  session.client.callTool(
    { name: 'clean', arguments: { planId: plan.planId, itemIds: [item(name).id], waitSeconds } },
    undefined,
    long,
  );

test('without a wait the request is pending at once; once approved check_approval reads the clean', async () => {
  const filed = await clean('Installer.dmg', 0);
  assert.equal(filed.isError, undefined, texts(filed).join('\n'));
  const { approvalId, status } = payload(filed);
  assert.equal(status, 'pending');
  assert.ok(texts(filed)[0].startsWith('Waiting for the user to approve "'), texts(filed)[0]);
  assert.ok(texts(filed)[0].endsWith(`call check_approval with approvalId ${approvalId}.`), texts(filed)[0]);
  assert.deepEqual(pendingIds(), [approvalId]);

  agent.decide(approvalId, true);
  const checked = await session.client.callTool(
    { name: 'check_approval', arguments: { approvalId, waitSeconds: 60 } },
    undefined,
    long,
  );
  const outcome = payload(checked);
  assert.equal(outcome.status, 'completed', texts(checked).join('\n'));
  assert.ok(outcome.result.operationId);
  assert.match(texts(checked)[0], /^Cleaned 1 item\(s\)/);
  assert.equal(fs.existsSync(path.join(agent.home, 'Downloads/Installer.dmg')), false);
});

test('approved while clean waits, the call ends completed', async () => {
  const waiting = clean('Second.dmg', 20);
  // The request is found among the pending ones as the application would find it, once the agent
  // has shown it.
  let ids = [];
  await agent.whenPresented(() => {
    const shown = agent.presented();
    ids = pendingIds().filter((id) => shown.includes(`tidora://approvals/${id}`));
    return ids.length > 0;
  });
  assert.equal(ids.length, 1);
  agent.decide(ids[0], true);
  const done = await waiting;
  assert.equal(payload(done).status, 'completed', texts(done).join('\n'));
  assert.equal(payload(done).approvalId, ids[0]);
  assert.equal(fs.existsSync(path.join(agent.home, 'Downloads/Second.dmg')), false);
});

test('a denied request says so and leaves the file', async () => {
  const { approvalId } = payload(await clean('Third.dmg', 0));
  agent.decide(approvalId, false);
  const checked = await session.client.callTool({ name: 'check_approval', arguments: { approvalId } }, undefined, long);
  assert.equal(payload(checked).status, 'denied');
  assert.equal(texts(checked)[0], 'The user denied the request. Do not retry unless the user asks.');
  assert.equal(fs.existsSync(path.join(agent.home, 'Downloads/Third.dmg')), true);
});

test('an app is removed only once the user approves, into the Trash', async () => {
  const app = path.join(agent.home, 'Applications/Sample.app');
  fs.mkdirSync(path.join(app, 'Contents/MacOS'), { recursive: true });
  fs.writeFileSync(path.join(app, 'Contents/MacOS/Sample'), 'x'.repeat(1_000));
  fs.writeFileSync(
    path.join(app, 'Contents/Info.plist'),
    '<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>' +
      '<key>CFBundleIdentifier</key><string>com.example.sample</string>' +
      '<key>CFBundleName</key><string>Sample</string>' +
      '<key>CFBundleExecutable</key><string>Sample</string></dict></plist>\n',
  );
  const { client } = session;
  const dryRun = await client.callTool({ name: 'uninstall_app', arguments: { app, dryRun: true } }, undefined, long);
  assert.equal(dryRun.isError, undefined, texts(dryRun).join('\n'));
  assert.ok(
    payload(dryRun).wouldRemove.some((entry) => entry.path === '~/Applications/Sample.app'),
    texts(dryRun).join('\n'),
  );

  const filed = await client.callTool({ name: 'uninstall_app', arguments: { app, waitSeconds: 0 } }, undefined, long);
  const { approvalId, status } = payload(filed);
  assert.equal(status, 'pending', texts(filed).join('\n'));
  assert.equal(fs.existsSync(app), true);

  agent.decide(approvalId, true);
  const checked = await client.callTool({ name: 'check_approval', arguments: { approvalId, waitSeconds: 60 } }, undefined, long);
  assert.equal(payload(checked).status, 'completed', texts(checked).join('\n'));
  assert.equal(fs.existsSync(app), false);
  assert.equal(fs.existsSync(path.join(agent.home, '.local/share/Trash/files/Sample.app/Contents/Info.plist')), true);
});
