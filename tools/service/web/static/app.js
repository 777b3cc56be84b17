// The dashboard of scalelink serve: the fleet, the jobs, the schedule and
// the sales, from /api/v1/ with the token kept in this tab's session storage.
// Every text from the service goes into the page as text (textContent, never
// as markup).

const API = '/api/v1';
const TOKEN_KEY = 'scalelink.token';
const STATE_WORDS = {
  up_to_date: 'Up to date',
  out_of_date: 'Out of date',
  unreachable: 'Unreachable',
  failed: 'Failed',
  unknown: 'No sync yet',
};
const STATE_ORDER = ['failed', 'unreachable', 'out_of_date', 'unknown', 'up_to_date'];
const JOB_WORDS = {
  queued: 'Waiting', running: 'Running', done: 'Done', failed: 'Failed', cancelled: 'Cancelled',
};
const SCALES_EVERY_MS = 15000;
const JOBS_EVERY_MS = 5000;
const JOBS_RUNNING_EVERY_MS = 1000;

const $ = (id) => document.getElementById(id);

// An element with attributes and children; strings become text nodes.
function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key.startsWith('data-')) node.setAttribute(key, String(value));
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children) {
    if (child === undefined || child === null) continue;
    node.append(typeof child === 'string' || typeof child === 'number' ? String(child) : child);
  }
  return node;
}

function when(iso) {
  if (!iso) return '—';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return String(iso);
  return d.toLocaleString(undefined, { dateStyle: 'short', timeStyle: 'medium' });
}

// A <time> element: the moment in the reader's words, exactly in datetime.
function timeEl(iso) {
  if (!iso) return el('span', {}, '—');
  return el('time', { datetime: String(iso) }, when(iso));
}

class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function token() {
  return sessionStorage.getItem(TOKEN_KEY);
}

async function api(path, options = {}) {
  const headers = Object.assign({}, options.headers, { Authorization: `Bearer ${token()}` });
  const reply = await fetch(API + path, Object.assign({}, options, { headers }));
  let body = null;
  const text = await reply.text();
  if (text) {
    try {
      body = JSON.parse(text);
    } catch {
      body = null;
    }
  }
  if (reply.status === 401) {
    signOut('The token was not accepted. Enter it again.');
    throw new ApiError(401, 'not signed in');
  }
  if (!reply.ok) {
    let message = body && typeof body.error === 'string' ? body.error : `${reply.status} ${reply.statusText}`;
    if (reply.status === 403) message = 'This token may only look, not change anything.';
    throw new ApiError(reply.status, message);
  }
  return body;
}

function showMessage(text) {
  $('message').textContent = text || '';
}

// ---- the fleet ----

let scales = [];

function selectedTag() {
  return $('tag-filter').value;
}

function renderTags() {
  const select = $('tag-filter');
  const chosen = select.value;
  const tags = [...new Set(scales.flatMap((s) => s.tags || []))].sort();
  select.replaceChildren(el('option', { value: '' }, 'all scales'),
    ...tags.map((t) => el('option', { value: t }, t)));
  select.value = tags.includes(chosen) ? chosen : '';
  const tag = select.value;
  $('sync-target').textContent = tag ? `to the scales tagged ${tag}` : 'to every scale';
}

function lastSync(scale) {
  const plu = scale.last_sync && scale.last_sync.PLU;
  if (!plu) return '—';
  const what = plu.result === 'ok'
    ? `${plu.written ?? 0} written, ${plu.deleted ?? 0} deleted`
    : 'failed';
  return `${when(plu.at)} (${what})`;
}

function renderScales() {
  const tag = selectedTag();
  const shown = scales.filter((s) => !tag || (s.tags || []).includes(tag));
  const counts = {};
  for (const s of shown) counts[s.state] = (counts[s.state] || 0) + 1;

  $('state-counts').replaceChildren(...STATE_ORDER.filter((st) => counts[st]).map((st) =>
    el('span', { class: `count state-${st}`, 'data-state': st }, `${STATE_WORDS[st]}: ${counts[st]}`)));

  // The map: one tile per scale, grouped by state, worst first.
  const groups = STATE_ORDER.filter((st) => counts[st]).map((st) =>
    el('div', { class: 'group' },
      el('h3', {}, STATE_WORDS[st]),
      el('div', { class: 'tiles' }, ...shown.filter((s) => s.state === st).map((s) =>
        el('span', {
          class: `tile state-${st}`,
          title: s.last_error ? `${s.name}: ${s.last_error}` : s.name,
          'data-scale': s.name,
        }, s.name)))));
  $('state-map').replaceChildren(...groups);

  const rows = [...shown].sort((a, b) =>
    STATE_ORDER.indexOf(a.state) - STATE_ORDER.indexOf(b.state) || a.name.localeCompare(b.name));
  $('scales').tBodies[0].replaceChildren(...rows.map((s) =>
    el('tr', { 'data-scale': s.name, 'data-state': s.state },
      el('td', { class: 'name' }, s.name),
      el('td', {}, el('span', { class: `badge state-${s.state}` }, STATE_WORDS[s.state] || s.state)),
      el('td', {}, (s.tags || []).join(', ')),
      el('td', {}, s.address || ''),
      el('td', {}, s.scale_type === null || s.scale_type === undefined ? '—' : String(s.scale_type)),
      el('td', {}, lastSync(s)),
      el('td', { class: 'error-text' }, s.last_error || ''),
      el('td', {}, timeEl(s.checked_at)))));
}

async function loadScales() {
  const reply = await api('/scales');
  scales = Array.isArray(reply && reply.scales) ? reply.scales : [];
  renderTags();
  renderScales();
  $('updated').textContent = `updated ${when(new Date().toISOString())}`;
}

// ---- jobs ----

let jobsTimer = null;
let wasRunning = false;

function jobProgress(job) {
  let done = 0;
  let total = 0;
  for (const s of job.scales || []) {
    done += Number(s.done) || 0;
    total += Number(s.total) || 0;
  }
  return { done, total };
}

function renderJob(job) {
  const { done, total } = jobProgress(job);
  const count = (job.scales || []).length;
  const tally = {};
  for (const s of job.scales || []) tally[s.state] = (tally[s.state] || 0) + 1;
  const counted = ['done', 'failed', 'cancelled', 'running', 'queued'].filter((st) => tally[st])
    .map((st) => `${tally[st]} ${(JOB_WORDS[st] || st).toLowerCase()}`).join(', ');
  const bar = el('progress', { max: total || 1, value: total ? done : (job.state === 'done' ? 1 : 0) });
  const cancel = job.state === 'queued' || job.state === 'running'
    ? el('button', { type: 'button', class: 'cancel' }, 'Cancel') : null;
  if (cancel) {
    cancel.addEventListener('click', async () => {
      try {
        await api(`/jobs/${encodeURIComponent(job.id)}`, { method: 'DELETE' });
        await loadJobs();
      } catch (e) {
        showMessage(e.message);
      }
    });
  }
  const details = el('details', {},
    el('summary', {}, `${count} scale${count === 1 ? '' : 's'}${counted ? `: ${counted}` : ''}`),
    el('table', { class: 'job-scales' },
      el('tbody', {}, ...(job.scales || []).map((s) =>
        el('tr', { 'data-scale': s.name, 'data-state': s.state },
          el('td', {}, s.name),
          el('td', {}, JOB_WORDS[s.state] || s.state || ''),
          el('td', {}, total ? `${s.done ?? 0} / ${s.total ?? 0}` : ''),
          el('td', { class: s.state === 'failed' ? 'error-text' : 'muted' }, s.message || ''))))));
  return el('li', { class: `job job-${job.state}`, 'data-job': job.id, 'data-state': job.state },
    el('div', { class: 'job-head' },
      el('strong', {}, job.kind || 'job'),
      el('span', { class: `badge job-state` }, JOB_WORDS[job.state] || job.state),
      el('span', { class: 'muted' }, `started ${when(job.created_at)}`),
      job.finished_at ? el('span', { class: 'muted' }, `finished ${when(job.finished_at)}`) : null,
      cancel),
    el('div', { class: 'job-progress' }, bar,
      el('span', { class: 'progress-text' }, total ? `${done} of ${total}` : '')),
    details);
}

async function loadJobs() {
  clearTimeout(jobsTimer);
  let running = false;
  try {
    const reply = await api('/jobs');
    const jobs = Array.isArray(reply && reply.jobs) ? reply.jobs : [];
    jobs.sort((a, b) => String(b.created_at).localeCompare(String(a.created_at)));
    // Keep the open per-scale lists open across refreshes.
    const open = new Set([...document.querySelectorAll('#job-list li[data-job]')]
      .filter((li) => li.querySelector('details[open]')).map((li) => li.dataset.job));
    const items = jobs.map(renderJob);
    for (const li of items) if (open.has(li.dataset.job)) li.querySelector('details').open = true;
    $('job-list').replaceChildren(...items);
    $('jobs-empty').hidden = jobs.length > 0;
    running = jobs.some((j) => j.state === 'queued' || j.state === 'running');
    if (!running && wasRunning) {
      // A job just ended: the scales' states and the sales have moved on.
      loadScales().catch(() => {});
      loadSales().catch(() => {});
    }
    wasRunning = running;
  } catch (e) {
    if (e.status === 401) return;
    showMessage(e.message);
  }
  if (token()) jobsTimer = setTimeout(loadJobs, running ? JOBS_RUNNING_EVERY_MS : JOBS_EVERY_MS);
}

async function startSync(event) {
  event.preventDefault();
  const file = $('sync-file').files[0];
  if (!file) return;
  const type = $('sync-type').value;
  const query = new URLSearchParams();
  if (selectedTag()) query.set('tag', selectedTag());
  if ($('sync-dry-run').checked) query.set('dry_run', 'true');
  const json = /\.json$/i.test(file.name) || file.type === 'application/json';
  $('sync-start').disabled = true;
  try {
    const body = await file.text();
    const qs = query.toString();
    await api(`/sync/${encodeURIComponent(type)}${qs ? `?${qs}` : ''}`, {
      method: 'POST',
      headers: { 'Content-Type': json ? 'application/json' : 'text/csv' },
      body,
    });
    showMessage('');
    wasRunning = true;
    await loadJobs();
  } catch (e) {
    if (e.status !== 401) showMessage(`The sync did not start: ${e.message}`);
  } finally {
    $('sync-start').disabled = false;
  }
}

// ---- the schedule ----

function lastRun(run) {
  if (!run) return 'not run yet';
  const parts = [when(run.finished_at || run.started_at || run.at)];
  if (run.result || run.state) parts.push(String(run.result || run.state));
  if (run.error || run.message) parts.push(String(run.error || run.message));
  return parts.join(' — ');
}

async function loadSchedules() {
  const reply = await api('/schedules');
  const list = Array.isArray(reply && reply.schedules) ? reply.schedules : [];
  $('schedule-table').tBodies[0].replaceChildren(...list.map((s) =>
    el('tr', { 'data-schedule': s.name },
      el('td', {}, s.name || ''),
      el('td', {}, typeof s.what === 'string' ? s.what : JSON.stringify(s.what ?? '')),
      el('td', {}, s.when || ''),
      el('td', {}, s.target || 'every scale'),
      el('td', {}, lastRun(s.last_run)),
      el('td', {}, timeEl(s.next_run)))));
  $('schedules-empty').hidden = list.length > 0;
  $('schedule-table').hidden = list.length === 0;
}

// ---- sales ----

const charts = {};
const COLOURS = ['#2b6cb0', '#c05621', '#2f855a', '#b83280', '#6b46c1', '#975a16', '#00838f', '#c53030'];

function column(reply, name) {
  if (!Array.isArray(reply.rows)) reply.rows = [];
  const i = (reply.columns || []).indexOf(name);
  if (i < 0 && reply.rows.length > 0) throw new Error(`the sales summary has no column ${name}`);
  return i;
}

function drawChart(id, config, rows) {
  const canvas = $(id);
  const empty = canvas.closest('figure').querySelector('.empty');
  empty.hidden = rows > 0;
  // Chart.js styles the canvas itself: hide its box.
  canvas.parentElement.hidden = rows === 0;
  if (charts[id]) charts[id].destroy();
  config.options = Object.assign({ responsive: true, maintainAspectRatio: false, animation: false }, config.options);
  charts[id] = new window.Chart(canvas, config);
}

function salesQuery(kind) {
  const q = new URLSearchParams({ kind });
  if ($('sales-from').value) q.set('from', $('sales-from').value);
  if ($('sales-to').value) q.set('to', $('sales-to').value);
  if (selectedTag()) q.set('tag', selectedTag());
  return `/sales/summary?${q}`;
}

async function loadSales() {
  const [storeDay, topItems, department] = await Promise.all(
    ['store_day', 'top_items', 'department'].map((kind) => api(salesQuery(kind))));

  const store = column(storeDay, 'store');
  const date = column(storeDay, 'date');
  const total = column(storeDay, 'total');
  const dates = [...new Set(storeDay.rows.map((r) => String(r[date])))].sort();
  const stores = [...new Set(storeDay.rows.map((r) => String(r[store])))].sort();
  drawChart('chart-store-day', {
    type: 'bar',
    data: {
      labels: dates,
      datasets: stores.map((s, i) => ({
        label: s,
        backgroundColor: COLOURS[i % COLOURS.length],
        data: dates.map((d) => {
          const row = storeDay.rows.find((r) => String(r[store]) === s && String(r[date]) === d);
          return row ? Number(row[total]) : null;
        }),
      })),
    },
    options: { scales: { y: { beginAtZero: true } } },
  }, storeDay.rows.length);

  const item = column(topItems, 'item_name');
  const itemSold = column(topItems, 'sold');
  drawChart('chart-top-items', {
    type: 'bar',
    data: {
      labels: topItems.rows.map((r) => String(r[item])),
      datasets: [{ label: 'sold', backgroundColor: COLOURS[0], data: topItems.rows.map((r) => Number(r[itemSold])) }],
    },
    options: { indexAxis: 'y', plugins: { legend: { display: false } } },
  }, topItems.rows.length);

  const dept = column(department, 'department');
  const deptSold = column(department, 'sold');
  drawChart('chart-department', {
    type: 'bar',
    data: {
      labels: department.rows.map((r) => String(r[dept])),
      datasets: [{ label: 'sold', backgroundColor: COLOURS[2], data: department.rows.map((r) => Number(r[deptSold])) }],
    },
    options: { plugins: { legend: { display: false } }, scales: { y: { beginAtZero: true } } },
  }, department.rows.length);
}

// ---- signing in and out ----

let scalesTimer = null;

function signOut(why) {
  sessionStorage.removeItem(TOKEN_KEY);
  clearTimeout(scalesTimer);
  clearTimeout(jobsTimer);
  $('dashboard').hidden = true;
  $('sign-out').hidden = true;
  $('sign-in').hidden = false;
  $('sign-in-message').textContent = why || '';
  $('token').value = '';
  $('token').focus();
}

async function refreshScales() {
  clearTimeout(scalesTimer);
  try {
    await loadScales();
  } catch (e) {
    if (e.status === 401) return;
    showMessage(`The scales could not be listed: ${e.message}`);
  }
  if (token()) scalesTimer = setTimeout(refreshScales, SCALES_EVERY_MS);
}

async function start() {
  $('sign-in').hidden = true;
  $('dashboard').hidden = false;
  $('sign-out').hidden = false;
  showMessage('');
  await refreshScales();
  if (!token()) return;
  loadJobs();
  loadSchedules().catch((e) => { if (e.status !== 401) showMessage(`The schedule could not be read: ${e.message}`); });
  loadSales().catch((e) => { if (e.status !== 401) showMessage(`The sales could not be read: ${e.message}`); });
}

$('token-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const value = $('token').value.trim();
  if (!value) return;
  sessionStorage.setItem(TOKEN_KEY, value);
  start();
});
$('sign-out').addEventListener('click', () => signOut(''));
$('tag-filter').addEventListener('change', () => {
  renderTags();
  renderScales();
  loadSales().catch((e) => { if (e.status !== 401) showMessage(e.message); });
});
$('sync-form').addEventListener('submit', startSync);
$('sales-form').addEventListener('submit', (event) => {
  event.preventDefault();
  loadSales().catch((e) => { if (e.status !== 401) showMessage(e.message); });
});

if (token()) start();
else signOut('');
