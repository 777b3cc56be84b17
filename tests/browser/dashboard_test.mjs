// The dashboard in headless Chromium against a running scalelink serve:
// signing in with the token, the scales and their states, the tag filter, a
// sync started from the page until its progress ends, and the sales charts
// against the API's own figures. Screenshots go to ARTEFACTS.
//
// Environment: BASE_URL (http://127.0.0.1:PORT), WRITE_TOKEN, READ_TOKEN,
// ARTEFACTS (folder), CHROMIUM (program), EXPECT (JSON, below), SYNC_FILE
// (a PLU file for the page's sync form), COLLECT_REPORTS (comma-joined
// reports collected through the API before the charts are checked),
// STOP_BEFORE_SYNC (JSON {name: pid}: simulated scales ended before the sync).
//
// EXPECT: {"before": {name: state}, "after": {name: state}, "tags": {tag: [names]},
//          "sync_tag": tag the page's sync goes to, "sync_ok": [names], "sync_failed": [names]}
import { chromium } from 'playwright-core';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const base = env('BASE_URL');
const writeToken = env('WRITE_TOKEN');
const readToken = env('READ_TOKEN');
const artefacts = env('ARTEFACTS');
const expect = JSON.parse(env('EXPECT'));
const syncFile = env('SYNC_FILE');
const stopBeforeSync = JSON.parse(process.env.STOP_BEFORE_SYNC || '{}');
const collectReports = (process.env.COLLECT_REPORTS || '').split(',').filter(Boolean);
mkdirSync(artefacts, { recursive: true });

const STEP_MS = 30000;
let passed = 0;
let failed = 0;

async function callApi(path, options = {}) {
  const reply = await fetch(base + '/api/v1' + path, Object.assign({}, options, {
    headers: Object.assign({ Authorization: `Bearer ${writeToken}` }, options.headers),
    signal: AbortSignal.timeout(STEP_MS),
  }));
  const text = await reply.text();
  return { status: reply.status, body: text ? JSON.parse(text) : null };
}

// Waits for a job started through the API to leave queued/running, polling
// a bounded number of times.
async function waitForJob(path) {
  for (let i = 0; i < 600; ++i) {
    const { status, body } = await callApi(path.replace(/^\/api\/v1/, ''));
    assert.equal(status, 200, `GET ${path}`);
    if (body.state !== 'queued' && body.state !== 'running') return body;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${path} did not end within 60 s`);
}

// The table rows as {name: state}.
async function tableStates(page) {
  return page.$$eval('#scales tbody tr', (rows) =>
    Object.fromEntries(rows.map((r) => [r.dataset.scale, r.dataset.state])));
}

async function step(name, page, body) {
  const started = Date.now();
  try {
    await body();
    ++passed;
    console.log(`ok: ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    ++failed;
    console.log(`FAILED: ${name}: ${e.stack || e}`);
  }
  const file = join(artefacts, `${String(passed + failed).padStart(2, '0')}-${name.replace(/[^a-z0-9]+/gi, '-')}.png`);
  await page.screenshot({ path: file, fullPage: true }).catch((e) => console.log(`no screenshot ${file}: ${e}`));
}

// The service answers the page (it may still be starting).
for (let i = 0; ; ++i) {
  try {
    const reply = await fetch(base + '/', { signal: AbortSignal.timeout(1000) });
    if (reply.ok) break;
  } catch {
    // not listening yet
  }
  if (i === 100) throw new Error(`${base}/ did not answer within 20 s`);
  await new Promise((r) => setTimeout(r, 200));
}

const browser = await chromium.launch({
  executablePath: env('CHROMIUM'),
  headless: true,
  args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  timeout: STEP_MS,
});
const context = await browser.newContext({ viewport: { width: 1360, height: 900 } });
context.setDefaultTimeout(STEP_MS);
const page = await context.newPage();
const pageErrors = [];
page.on('pageerror', (e) => pageErrors.push(String(e)));
page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
// Everything the page loads comes from the service itself.
const foreign = [];
page.on('request', (r) => { if (!r.url().startsWith(base)) foreign.push(r.url()); });

try {
  await step('a wrong token is refused', page, async () => {
    await page.goto(base + '/');
    await page.locator('#token').fill('not-a-token');
    await page.locator('#token-form button').click();
    await page.locator('#sign-in-message').filter({ hasText: 'not accepted' }).waitFor();
    assert.equal(await page.evaluate(() => sessionStorage.getItem('scalelink.token')), null);
    assert.equal(await page.locator('#dashboard').isHidden(), true);
  });

  await step('signed in the scales and their states are listed', page, async () => {
    await page.locator('#token').fill(writeToken);
    await page.locator('#token-form button').click();
    const names = Object.keys(expect.before);
    await page.waitForFunction((n) => document.querySelectorAll('#scales tbody tr').length === n, names.length);
    assert.deepEqual(await tableStates(page), expect.before);
    // The states in words, and an unreachable scale's error as text.
    for (const [name, state] of Object.entries(expect.before)) {
      const row = page.locator(`#scales tbody tr[data-scale="${name}"]`);
      const words = { up_to_date: 'Up to date', out_of_date: 'Out of date', unreachable: 'Unreachable',
        failed: 'Failed', unknown: 'No sync yet' }[state];
      assert.equal(await row.locator('.badge').textContent(), words, name);
      if (state === 'unreachable' || state === 'failed') assert.notEqual((await row.locator('.error-text').textContent()).trim(), '', name);
    }
    // The map holds a tile for each scale.
    assert.equal(await page.locator('#state-map .tile').count(), names.length);
  });

  await step('the token is kept for the tab', page, async () => {
    await page.reload();
    await page.waitForFunction(() => document.querySelectorAll('#scales tbody tr').length > 0);
    assert.equal(await page.locator('#sign-in').isHidden(), true);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('scalelink.token')), writeToken);
  });

  await step('the schedule shows its runs', page, async () => {
    const { body } = await callApi('/schedules');
    assert.ok(body.schedules.length > 0, 'no schedule');
    for (const s of body.schedules) {
      const row = page.locator(`#schedule-table tr[data-schedule="${s.name}"]`);
      const cells = await row.locator('td').allTextContents();
      assert.equal(cells[0], s.name);
      assert.equal(cells[2], s.when);
      if (!s.last_run) assert.equal(cells[4], 'not run yet');
      assert.equal(await row.locator('td').nth(5).locator('time').getAttribute('datetime'), s.next_run);
    }
  });

  await step('the tag filter shows a store', page, async () => {
    for (const [tag, names] of Object.entries(expect.tags)) {
      await page.locator('#tag-filter').selectOption(tag);
      await page.waitForFunction((n) => document.querySelectorAll('#scales tbody tr').length === n, names.length);
      assert.deepEqual(Object.keys(await tableStates(page)).sort(), [...names].sort(), tag);
    }
    await page.locator('#tag-filter').selectOption('');
    await page.waitForFunction((n) => document.querySelectorAll('#scales tbody tr').length === n,
      Object.keys(expect.before).length);
  });

  let syncJob = null;
  await step('a sync started from the page shows progress and ends', page, async () => {
    for (const pid of Object.values(stopBeforeSync)) process.kill(pid, 'SIGTERM');
    await new Promise((r) => setTimeout(r, 500));
    const posted = page.waitForResponse((r) => r.url().includes('/api/v1/sync/PLU') && r.request().method() === 'POST');
    await page.locator('#tag-filter').selectOption(expect.sync_tag);
    assert.equal(await page.locator('#sync-target').textContent(), `to the scales tagged ${expect.sync_tag}`);
    await page.locator('#sync-type').selectOption('PLU');
    await page.locator('#sync-file').setInputFiles(syncFile);
    await page.locator('#sync-start').click();
    const reply = await posted;
    assert.equal(reply.status(), 202);
    assert.equal(new URL(reply.url()).searchParams.get('tag'), expect.sync_tag);
    syncJob = (await reply.json()).id;
    const item = page.locator(`#job-list li[data-job="${syncJob}"]`);
    await item.waitFor();
    await page.screenshot({ path: join(artefacts, 'sync-started.png'), fullPage: true });
    // Ends within the bound, and the page says so without a reload.
    await page.waitForFunction((id) => {
      const li = document.querySelector(`#job-list li[data-job="${id}"]`);
      return li && !['queued', 'running'].includes(li.dataset.state);
    }, syncJob, { timeout: 60000 });
    await item.locator('details summary').click();
    const perScale = await item.locator('.job-scales tr').evaluateAll((rows) =>
      Object.fromEntries(rows.map((r) => [r.dataset.scale, r.dataset.state])));
    const api = (await callApi(`/jobs/${encodeURIComponent(syncJob)}`)).body;
    assert.equal(await item.getAttribute('data-state'), api.state);
    assert.deepEqual(perScale, Object.fromEntries(api.scales.map((s) => [s.name, s.state])));
    for (const name of expect.sync_ok) assert.equal(perScale[name], 'done', name);
    for (const name of expect.sync_failed) assert.equal(perScale[name], 'failed', name);
    // The bar shows the records sent of all to send, as the job counts them,
    // and the scales that took the file got all of theirs.
    const done = api.scales.reduce((n, s) => n + (Number(s.done) || 0), 0);
    const total = api.scales.reduce((n, s) => n + (Number(s.total) || 0), 0);
    const [value, max] = await item.locator('progress').evaluate((p) => [p.value, p.max]);
    if (total > 0) assert.deepEqual([value, max], [done, total]);
    for (const s of api.scales.filter((x) => expect.sync_ok.includes(x.name))) assert.equal(s.done, s.total, s.name);
  });

  await step('after the sync the table shows the new states', page, async () => {
    await page.locator('#tag-filter').selectOption('');
    await page.waitForFunction((want) => {
      const rows = [...document.querySelectorAll('#scales tbody tr')];
      return Object.entries(want).every(([n, s]) => rows.some((r) => r.dataset.scale === n && r.dataset.state === s));
    }, expect.after, { timeout: 30000 }).catch(() => {});
    assert.deepEqual(await tableStates(page), expect.after);
    for (const [name, state] of Object.entries(expect.after)) {
      if (state !== 'failed' && state !== 'unreachable') continue;
      const text = await page.locator(`#scales tbody tr[data-scale="${name}"] .error-text`).textContent();
      assert.notEqual(text.trim(), '', `${name}: no error in words`);
    }
    for (const name of expect.sync_ok) {
      const text = await page.locator(`#scales tbody tr[data-scale="${name}"] td`).nth(5).textContent();
      assert.match(text, /written/, name);
    }
  });

  await step('the charts draw the collected sales', page, async () => {
    for (const report of collectReports) {
      const { status, body } = await callApi(`/collect/${encodeURIComponent(report)}`, { method: 'POST' });
      assert.equal(status, 202, `collect ${report}`);
      const job = await waitForJob(body.job);
      for (const name of expect.sync_ok) {
        const s = job.scales.find((x) => x.name === name);
        assert.equal(s && s.state, 'done', `collect ${report} on ${name}`);
      }
    }
    await page.locator('#sales-form button').click();
    const charts = { store_day: 'chart-store-day', top_items: 'chart-top-items', department: 'chart-department' };
    for (const [kind, id] of Object.entries(charts)) {
      const { status, body } = await callApi(`/sales/summary?kind=${kind}`);
      assert.equal(status, 200, kind);
      assert.ok(body.rows.length > 0, `${kind}: no sales collected`);
      const col = (n) => body.columns.indexOf(n);
      await page.waitForFunction(([canvas, n]) => {
        const c = window.Chart.getChart(document.getElementById(canvas));
        return c && c.data.datasets.some((d) => d.data.filter((v) => v !== null).length > 0) &&
          c.data.datasets.reduce((sum, d) => sum + d.data.filter((v) => v !== null).length, 0) === n;
      }, [id, body.rows.length]);
      const drawn = await page.evaluate((canvas) => {
        const c = window.Chart.getChart(document.getElementById(canvas));
        return { labels: c.data.labels, datasets: c.data.datasets.map((d) => ({ label: d.label, data: d.data })),
          width: c.width, height: c.height };
      }, id);
      assert.ok(drawn.width > 100 && drawn.height > 100, `${kind}: drawn ${drawn.width}x${drawn.height}`);
      if (kind === 'store_day') {
        // Each store a series, each day a label, each figure where the API has it.
        for (const row of body.rows) {
          const series = drawn.datasets.find((d) => d.label === String(row[col('store')]));
          assert.ok(series, `no series for ${row[col('store')]}`);
          const at = drawn.labels.indexOf(String(row[col('date')]));
          assert.equal(series.data[at], Number(row[col('total')]), JSON.stringify(row));
        }
      } else {
        const label = kind === 'top_items' ? 'item_name' : 'department';
        assert.deepEqual(drawn.labels, body.rows.map((r) => String(r[col(label)])), kind);
        assert.deepEqual(drawn.datasets[0].data, body.rows.map((r) => Number(r[col('sold')])), kind);
      }
    }
    await page.locator('#sales').scrollIntoViewIfNeeded();
  });

  await step('a read token sees the fleet and may not sync', page, async () => {
    await page.locator('#sign-out').click();
    await page.locator('#token').fill(readToken);
    await page.locator('#token-form button').click();
    await page.waitForFunction(() => document.querySelectorAll('#scales tbody tr').length > 0);
    await page.locator('#sync-file').setInputFiles(syncFile);
    await page.locator('#sync-start').click();
    await page.locator('#message').filter({ hasText: 'only look' }).waitFor();
  });

  await step('the page loaded nothing from elsewhere and raised no error', page, async () => {
    assert.deepEqual(foreign, []);
    // The 401 and 403 replies above are logged by Chromium as failed loads.
    const unexpected = pageErrors.filter((e) => !/status of 40[13]/.test(e));
    assert.deepEqual(unexpected, []);
  });
} finally {
  await browser.close();
}
console.log(`dashboard: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
