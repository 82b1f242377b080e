/*
 * Supplies the report page's whole style sheet as one constant string. Custom properties under
 * :root hold the palette, sizes, spacing and radii, and the rules read them through var(), so
 * changing one value changes every use. A per-element --pct drives the .magnitude color and the
 * widths of bars, arcs and fills. The body's data-show-* attributes, data-search-hide and
 * data-empty hide rows and groups through selectors alone. Below 720px wide, the layout drops to
 * two metric columns, hides the arc and several columns, and shows the accent bar instead.
 */
#include "core/openapi/reports/html_assets.h"

namespace vt::core::reports {

// Returns a view of a string literal, so it stays valid for the whole program. In .magnitude,
// --pick is clamp(0, (pct - 50) * 1000, 1): it is 0 up to 50 and reaches 1 once pct passes 50 by a
// thousandth, choosing between two mixes. For pct 25, --pick is 0 and --mag-low mixes --c-bad and
// --c-warn half and half. For pct 75, --pick is 1 and --mag-high mixes --c-warn and --c-ok half
// and half. Operation rows open through a hidden checkbox whose :checked state grows the content
// row from 0fr to 1fr.
std::string_view html_style_sheet() {
  return R"css(:root {
  --font-family-default: Poppins;
  --font-family-monospace: 'JetBrains Mono', 'Fira Code', 'SF Mono', Consolas, monospace;
  --color-background: #1a1a1a;
  --color-surface-1: #212121;
  --color-surface-2: #2a2a2a;
  --color-border: #616161;
  --color-border-subtle: #404040;
  --color-text-primary: #eaebef;
  --color-text-secondary: #b6b6b6;
  --color-brand-success: #51cd78;
  --color-brand-warning: #f5b74c;
  --color-brand-danger: #f76f61;
  --color-brand-info: #3b82f6;
  --color-success-bg: #51cd781a;
  --color-warning-bg: #f5b74c1a;
  --color-danger-bg: #f76f611a;
  --color-info-bg: #3b82f61a;
  --color-success-border: #51cd782e;
  --color-warning-border: #f5b74c2e;
  --color-danger-border: #f76f612e;
  --color-info-border: #3b82f62e;
  --color-coverage-positive: #349147;
  --c-bad: var(--color-brand-danger);
  --c-warn: var(--color-brand-warning);
  --c-ok: var(--color-coverage-positive);
  --color-http-get: var(--color-brand-info);
  --color-http-post: var(--color-brand-success);
  --color-http-put: var(--color-brand-warning);
  --color-http-patch: var(--color-brand-success);
  --color-http-delete: var(--color-brand-danger);
  --color-http-head: var(--color-brand-info);
  --color-http-options: var(--color-brand-info);
  --font-size-xs: .75rem;
  --font-size-sm: .875rem;
  --font-size-base: 1rem;
  --font-size-lg: 1.125rem;
  --font-size-xl: 1.25rem;
  --font-size-2xl: 1.5rem;
  --font-size-3xl: 2rem;
  --font-size-5xl: 3rem;
  --space-2xs: .15rem;
  --space-xs: .25rem;
  --space-sm: .5rem;
  --space-md: 1rem;
  --space-lg: 1.5rem;
  --radius-sm: 4px;
  --radius-md: 8px;
  --radius-lg: 12px;
  --shadow-sm: 0 2px 4px #0000001a;
  --shadow-md: 0 4px 8px #0000001f;
  --shadow-lg: 0 8px 25px #00000026;
  --font-stack: var(--font-family-default), system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif;
}
*, *::before, *::after { box-sizing: border-box; }
html { background: var(--color-background); }
body {
  margin: 0; min-width: 960px; background: var(--color-background); color: var(--color-text-primary);
  font-family: var(--font-stack);
  font-size: var(--font-size-sm); line-height: 1.5; -webkit-font-smoothing: antialiased;
}
a { color: var(--color-brand-info); }
svg { flex-shrink: 0; }
.container { max-width: 1240px; margin: 0 auto; padding: 0 var(--space-lg); }
.sr-only { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); white-space: nowrap; }

/* Magnitude: red below half, through amber, to green at 100. */
.magnitude {
  --pick: clamp(0, (var(--pct) - 50) * 1000, 1);
  --mag-low: color-mix(in oklch, var(--c-bad), var(--c-warn) clamp(0%, calc(var(--pct) * 2%), 100%));
  --mag-high: color-mix(in oklch, var(--c-warn), var(--c-ok) clamp(0%, calc((var(--pct) - 50) * 2%), 100%));
  --magnitude: color-mix(in oklch, var(--mag-low), var(--mag-high) calc(var(--pick) * 100%));
}

/* Header */
header.container { display: flex; align-items: flex-end; justify-content: space-between; gap: var(--space-md);
  padding-top: 2rem; padding-bottom: var(--space-lg); }
.logotype { display: flex; align-items: center; gap: .6rem; font-size: var(--font-size-2xl); font-weight: 600;
  letter-spacing: -.01em; word-break: break-word; }
.vm-header-mark { width: 30px; height: 30px; }
.subtitle { color: var(--color-text-secondary); font-size: var(--font-size-sm); margin-top: var(--space-2xs);
  margin-left: calc(30px + .6rem); }
.time { display: flex; flex-direction: column; align-items: flex-end; color: var(--color-text-secondary);
  font-size: var(--font-size-xs); white-space: nowrap; }
.time .rel { color: var(--color-text-primary); font-size: var(--font-size-sm); font-weight: 500; }
.time .abs { font-family: var(--font-family-monospace); }

/* Metric cards */
.charts { display: grid; grid-template-columns: repeat(5, minmax(0, 1fr)); gap: var(--space-md); margin-bottom: var(--space-lg); }
.mc { position: relative; display: flex; flex-direction: column; gap: var(--space-xs); padding: var(--space-md);
  background: var(--color-surface-1); border: 1px solid var(--color-border-subtle); border-radius: var(--radius-lg);
  box-shadow: var(--shadow-sm); overflow: hidden; }
.mc-head { display: flex; align-items: center; justify-content: space-between; }
.mc-title { font-weight: 600; font-size: var(--font-size-base); }
.mc-state { width: 8px; height: 8px; border-radius: 50%; background: var(--magnitude); }
.mc-desc { color: var(--color-text-secondary); font-size: var(--font-size-xs); min-height: 2.3em; }
.mc-body { display: flex; align-items: center; gap: var(--space-md); margin-top: var(--space-sm); }
.mc-arc { position: relative; width: 54px; height: 54px; border-radius: 50%; flex-shrink: 0;
  background: conic-gradient(var(--magnitude) calc(var(--pct) * 1%), var(--color-surface-2) 0); }
.mc-arc::after { content: ''; position: absolute; inset: 7px; border-radius: 50%; background: var(--color-surface-1); }
.mc-num { display: flex; flex-direction: column; min-width: 0; }
.mc-num .big { font-size: var(--font-size-3xl); font-weight: 600; line-height: 1.1; color: var(--magnitude);
  font-variant-numeric: tabular-nums; }
.mc-num .big .unit { font-size: var(--font-size-base); font-weight: 500; margin-left: 2px; color: var(--color-text-secondary); }
.mc-num .sub { color: var(--color-text-secondary); font-size: var(--font-size-xs); overflow-wrap: anywhere; }
.mc-accent { display: none; height: 4px; border-radius: 2px; background: var(--color-surface-2); margin-top: var(--space-sm); }
.mc-accent .fill { display: block; height: 100%; width: calc(var(--pct) * 1%); border-radius: 2px; background: var(--magnitude); }
.mc.state-neutral { opacity: .6; }
.mc.state-neutral .big { color: var(--color-text-secondary); }
.mc.state-neutral .unit { display: none; }
.mc.state-neutral .mc-state { background: var(--color-border); }

/* Tools: search, filters, expand all */
.coverage-tools { display: flex; align-items: center; gap: var(--space-md); flex-wrap: wrap; padding: var(--space-sm) 0 var(--space-md);
  position: sticky; top: 0; z-index: 5; background: var(--color-background); }
.search-bar { position: relative; display: flex; align-items: center; flex: 1 1 260px; max-width: 380px; }
.search-icon { position: absolute; left: 12px; color: var(--color-text-secondary); pointer-events: none; }
.search-input { width: 100%; padding: 8px 32px 8px 34px; color: var(--color-text-primary); font: inherit;
  background: var(--color-surface-1); border: 1px solid var(--color-border-subtle); border-radius: var(--radius-md); outline: none;
  transition: border-color .15s; }
.search-input:focus { border-color: var(--color-brand-info); box-shadow: 0 0 0 3px var(--color-info-bg); }
.search-input::placeholder { color: #8a8a8a; }
.clear-btn { display: none; position: absolute; right: 6px; align-items: center; justify-content: center; width: 22px; height: 22px;
  border: 0; border-radius: 50%; background: var(--color-surface-2); color: var(--color-text-secondary); cursor: pointer; }
.clear-btn:hover { color: var(--color-text-primary); }
.search-bar.has-value .clear-btn { display: inline-flex; }
.filter-group { display: flex; align-items: center; gap: var(--space-sm); flex-wrap: wrap; }
.filter-group-label { color: var(--color-text-secondary); font-size: var(--font-size-xs); text-transform: uppercase; letter-spacing: .06em; }
.filter-chip { display: inline-flex; align-items: center; gap: 6px; padding: 5px 10px; font: inherit; font-size: var(--font-size-xs);
  color: var(--color-text-secondary); background: transparent; border: 1px solid var(--color-border-subtle); border-radius: 999px;
  cursor: pointer; transition: background .15s, color .15s, border-color .15s; }
.filter-chip .dot { width: 8px; height: 8px; border-radius: 50%; background: var(--chip); opacity: .45; }
.filter-chip .ct { padding: 0 6px; border-radius: 999px; background: var(--color-surface-2); font-variant-numeric: tabular-nums; }
.filter-chip.covered { --chip: var(--color-brand-success); }
.filter-chip.partial { --chip: var(--color-brand-warning); }
.filter-chip.uncovered { --chip: var(--color-brand-danger); }
.filter-chip.deprecated { --chip: var(--color-text-secondary); }
.filter-chip.on { color: var(--color-text-primary); border-color: color-mix(in srgb, var(--chip) 45%, transparent);
  background: color-mix(in srgb, var(--chip) 12%, transparent); }
.filter-chip.on .dot { opacity: 1; }
.filter-chip:hover { border-color: var(--color-border); }
.filter-divider { width: 1px; height: 18px; background: var(--color-border-subtle); }
.toggle-all-btn { display: inline-flex; align-items: center; gap: 6px; margin-left: auto; padding: 6px 12px; font: inherit;
  font-size: var(--font-size-xs); color: var(--color-text-secondary); background: var(--color-surface-1);
  border: 1px solid var(--color-border-subtle); border-radius: var(--radius-md); cursor: pointer; }
.toggle-all-btn:hover { color: var(--color-text-primary); border-color: var(--color-border); }
.toggle-icon { transform: rotate(180deg); transition: transform .2s; }
.toggle-icon.rotated { transform: rotate(0deg); }
.empty-state { display: flex; flex-direction: column; align-items: center; gap: var(--space-xs); padding: 3rem var(--space-md);
  color: var(--color-text-secondary); border: 1px dashed var(--color-border-subtle); border-radius: var(--radius-lg); }
.empty-state b { color: var(--color-text-primary); font-size: var(--font-size-base); font-weight: 600; }

/* Filtering */
body:not([data-show-covered]) .accordion[data-covered="covered"],
body:not([data-show-partial]) .accordion[data-covered="partial"],
body:not([data-show-uncovered]) .accordion[data-covered="uncovered"],
body:not([data-show-deprecated]) .accordion[data-deprecated="true"],
.accordion[data-search-hide],
details.group[data-empty] { display: none; }

/* Groups */
.operation-list { display: flex; flex-direction: column; gap: var(--space-md); padding-bottom: 2rem; }
details.group { position: relative; background: var(--color-surface-1); border: 1px solid var(--color-border-subtle);
  border-radius: var(--radius-lg); box-shadow: var(--shadow-sm); }
.group-head { display: grid; grid-template-columns: 16px minmax(0, 1fr) auto 140px 52px; align-items: center; gap: var(--space-md);
  padding: 12px var(--space-md); cursor: pointer; list-style: none; user-select: none; border-radius: var(--radius-lg); }
.group-head::-webkit-details-marker { display: none; }
.group-head:hover { background: var(--color-surface-2); }
.group-chev { display: inline-flex; color: var(--color-text-secondary); transform: rotate(180deg); transition: transform .2s; }
details.group[open] > .group-head .group-chev { transform: rotate(0deg); }
.group-name { font-size: var(--font-size-base); font-weight: 600; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.group-count { display: flex; align-items: center; gap: 6px; font-size: var(--font-size-xs); white-space: nowrap; }
.group-count .ops { color: var(--color-text-secondary); margin-right: 4px; }
.b { padding: 1px 8px; border-radius: 999px; border: 1px solid; }
.b.ok { color: var(--color-brand-success); background: var(--color-success-bg); border-color: var(--color-success-border); }
.b.wn { color: var(--color-brand-warning); background: var(--color-warning-bg); border-color: var(--color-warning-border); }
.b.bd { color: var(--color-brand-danger); background: var(--color-danger-bg); border-color: var(--color-danger-border); }
.b.zero { opacity: .35; }
.group-bar { height: 6px; border-radius: 3px; background: var(--color-surface-2); overflow: hidden; }
.group-bar .fill { display: block; height: 100%; width: calc(var(--pct) * 1%); background: var(--magnitude); border-radius: 3px; }
.group-pct { text-align: right; font-weight: 600; color: var(--magnitude); font-variant-numeric: tabular-nums; }
.anchor { position: absolute; top: 12px; left: -20px; color: var(--color-text-secondary); text-decoration: none; opacity: 0;
  transition: opacity .15s; }
details.group:has(> .group-head:hover) > .anchor, .anchor:hover, .anchor:focus { opacity: 1; }
.group-body { display: flex; flex-direction: column; border-top: 1px solid var(--color-border-subtle); }

/* Operation accordions */
.accordion { border-bottom: 1px solid var(--color-border-subtle); }
.accordion:last-child { border-bottom: 0; border-radius: 0 0 var(--radius-lg) var(--radius-lg); }
.accordion > input[type="checkbox"] { display: none; }
.accordion-header { display: grid; grid-template-columns: 20px 74px minmax(0, 1fr) 84px 84px 150px 16px; align-items: center;
  gap: var(--space-md); padding: 10px var(--space-md); cursor: pointer; border-left: 3px solid transparent; transition: background .15s; }
.accordion-header:hover { background: var(--color-surface-2); }
.accordion-header.state-covered { border-left-color: var(--color-brand-success); }
.accordion-header.state-partial { border-left-color: var(--color-brand-warning); }
.accordion-header.state-uncovered { border-left-color: var(--color-brand-danger); }
.row-status { display: inline-flex; align-items: center; justify-content: center; width: 20px; height: 20px; border-radius: 50%; }
.state-covered .row-status { color: var(--color-brand-success); background: var(--color-success-bg); }
.state-partial .row-status { color: var(--color-brand-warning); background: var(--color-warning-bg); }
.state-uncovered .row-status { color: var(--color-brand-danger); background: var(--color-danger-bg); }
.method { justify-self: start; min-width: 62px; padding: 2px 8px; text-align: center; font-family: var(--font-family-monospace);
  font-size: var(--font-size-xs); font-weight: 700; letter-spacing: .03em; border-radius: var(--radius-sm);
  color: var(--m, var(--color-text-secondary)); background: color-mix(in srgb, var(--m, #888) 14%, transparent);
  border: 1px solid color-mix(in srgb, var(--m, #888) 30%, transparent); }
.method.get { --m: var(--color-http-get); }
.method.post { --m: var(--color-http-post); }
.method.put { --m: var(--color-http-put); }
.method.patch { --m: var(--color-http-patch); }
.method.delete { --m: var(--color-http-delete); }
.method.head { --m: var(--color-http-head); }
.method.options { --m: var(--color-http-options); }
.operation.path { font-family: var(--font-family-monospace); font-size: var(--font-size-sm); overflow: hidden; text-overflow: ellipsis;
  white-space: nowrap; }
.path .var { color: var(--color-brand-warning); }
.stat-stack { display: flex; flex-direction: column; align-items: flex-end; line-height: 1.2; }
.stat-stack .n { font-weight: 600; font-variant-numeric: tabular-nums; }
.stat-stack .l { color: var(--color-text-secondary); font-size: var(--font-size-xs); }
.stat-stack.dim { opacity: .4; }
.coverage-cell { display: flex; align-items: center; gap: var(--space-sm); }
.progress-bar { flex: 1; height: 6px; border-radius: 3px; background: var(--color-surface-2); overflow: hidden; }
.progress-fill { height: 100%; width: calc(var(--pct) * 1%); background: var(--magnitude); border-radius: 3px; }
.progress-text { min-width: 44px; text-align: right; font-weight: 600; color: var(--magnitude); font-variant-numeric: tabular-nums; }
.progress-text .unit { font-size: var(--font-size-xs); color: var(--color-text-secondary); margin-left: 1px; }
.accordion-arrow { display: inline-flex; color: var(--color-text-secondary); transform: rotate(180deg); transition: transform .2s; }
.accordion > input:checked + .accordion-header .accordion-arrow { transform: rotate(0deg); }
.accordion-header.deprecated { opacity: .55; }
.accordion-header.deprecated .operation.path { text-decoration: line-through; }
.accordion-content { display: grid; grid-template-rows: 0fr; transition: grid-template-rows .2s ease; }
.accordion > input:checked ~ .accordion-content { grid-template-rows: 1fr; }
.op-detail { min-height: 0; overflow: hidden; }
.accordion > input:checked ~ .accordion-content .op-detail { padding: var(--space-sm) var(--space-md) var(--space-md) 56px;
  background: #1e1e1e; border-top: 1px solid var(--color-border-subtle); }

/* Operation details */
.op-errors { margin: var(--space-sm) 0; padding: var(--space-sm) var(--space-md); color: var(--color-brand-danger);
  font-family: var(--font-family-monospace); font-size: var(--font-size-xs); background: var(--color-danger-bg);
  border: 1px solid var(--color-danger-border); border-radius: var(--radius-md); white-space: pre-wrap; }
.op-section { display: flex; align-items: baseline; justify-content: space-between; margin-top: var(--space-md);
  padding-bottom: var(--space-xs); border-bottom: 1px solid var(--color-border-subtle); font-size: var(--font-size-xs);
  font-weight: 600; text-transform: uppercase; letter-spacing: .06em; color: var(--color-text-secondary); }
.op-section-meta { text-transform: none; letter-spacing: 0; font-weight: 400; }
.op-section-meta b { color: var(--color-text-primary); font-weight: 600; }
.op-section-meta.ok, .op-section-meta.ok b { color: var(--color-brand-success); }
.op-section-meta.bad, .op-section-meta.bad b { color: var(--color-brand-danger); }
.op-subsection { margin-top: var(--space-sm); font-size: var(--font-size-xs); font-weight: 600; color: var(--color-text-secondary); }
.op-subsection .hint { font-weight: 400; opacity: .75; }
.op-item { display: flex; align-items: baseline; justify-content: space-between; margin-top: var(--space-sm); }
.op-item-name { font-family: var(--font-family-monospace); font-weight: 600; }
.op-item-meta { font-size: var(--font-size-xs); font-variant-numeric: tabular-nums; }
.op-item-meta.ok { color: var(--color-brand-success); }
.op-item-meta.bad { color: var(--color-brand-danger); }
.op-item-meta.muted { color: var(--color-text-secondary); opacity: .7; }

/* Schema view */
.sv { margin-top: var(--space-xs); border: 1px solid var(--color-border-subtle); border-radius: var(--radius-md); overflow: hidden;
  background: var(--color-background); }
.sc { overflow-x: auto; font-family: var(--font-family-monospace); font-size: var(--font-size-xs); line-height: 1.65; }
.sv-head, .sv-row { display: grid; grid-template-columns: 40px 58px 58px minmax(max-content, 1fr); }
.sv-head { color: var(--color-text-secondary); background: var(--color-surface-1); border-bottom: 1px solid var(--color-border-subtle);
  font-family: var(--font-stack); font-size: 11px; text-transform: uppercase; letter-spacing: .05em; }
.sv-head span { padding: 2px 8px; }
.sv-head .h-ln, .sv-head .h-v, .sv-head .h-i { text-align: right; }
.sv-row { border-left: 3px solid transparent; }
.sv-row:hover { background: var(--color-surface-2); }
.sv-row.l-f { border-left-color: var(--color-brand-success); background: #51cd780d; }
.sv-row.l-p { border-left-color: var(--color-brand-warning); background: #f5b74c0d; }
.sv-row.l-n { border-left-color: var(--color-brand-danger); background: #f76f610d; }
.sv-row.l-na { border-left-color: var(--color-border-subtle); }
.sv-row .ln { padding: 0 8px; text-align: right; color: #6f6f6f; user-select: none; }
.sv-row .cell { position: relative; padding: 0 8px; text-align: right; font-variant-numeric: tabular-nums; user-select: none; }
.cell.hit { color: var(--color-brand-success); }
.cell.miss { color: var(--color-brand-danger); }
.cell.na { color: #6f6f6f; }
.sv-row .cl { padding: 0 12px 0 10px; white-space: pre; }
.cell[data-tip]:hover::after { content: attr(data-tip); position: absolute; right: 0; bottom: calc(100% + 4px); z-index: 3;
  padding: 4px 8px; white-space: nowrap; font-family: var(--font-stack); color: var(--color-text-primary);
  background: #333; border: 1px solid var(--color-border); border-radius: var(--radius-sm); box-shadow: var(--shadow-md); }
.ref-link { color: var(--color-brand-info); text-decoration: none; border-bottom: 1px dashed currentColor; }
.ref-link:hover { border-bottom-style: solid; }
.ic { margin-top: var(--space-xs); }
.ic-h { display: flex; align-items: center; gap: 6px; color: var(--color-brand-info); font-family: var(--font-family-monospace);
  font-size: var(--font-size-xs); }
.ic-n { font-weight: 600; }
.ref-components-section { margin-top: var(--space-sm); border: 1px solid var(--color-border-subtle); border-radius: var(--radius-md);
  background: var(--color-surface-1); }
.ref-components-toggle, .ref-component-header { display: flex; align-items: center; gap: var(--space-sm); padding: 6px 10px;
  cursor: pointer; list-style: none; font-size: var(--font-size-xs); }
.ref-components-toggle::-webkit-details-marker, .ref-component-header::-webkit-details-marker { display: none; }
.ref-components-toggle > span:first-child { font-weight: 600; }
.ref-components-summary, .ref-component-stats { margin-left: auto; color: var(--color-text-secondary); }
.ref-components-list { padding: 0 10px 8px; }
.ref-component { border-top: 1px solid var(--color-border-subtle); }
.ref-component-name { font-family: var(--font-family-monospace); color: var(--color-brand-info); }
.ref-component-content { padding-bottom: 6px; }
details[open] > summary > .toggle-icon { transform: rotate(0deg); }
details > summary > .toggle-icon { transform: rotate(180deg); transition: transform .2s; color: var(--color-text-secondary); }
.ref-component:target > summary { background: var(--color-info-bg); }

/* Responses */
.op-cols, .op-resp-row { display: grid; grid-template-columns: 72px minmax(0, 1fr) 64px 96px; gap: var(--space-sm); align-items: center; }
.op-cols { margin-top: var(--space-xs); padding: 2px 10px; color: var(--color-text-secondary); font-size: 11px; text-transform: uppercase;
  letter-spacing: .05em; }
.op-cols .ch-h, .op-cols .ch-a { text-align: right; }
.op-resp-row { margin-top: 3px; padding: 5px 10px; border-left: 3px solid var(--r, var(--color-border)); border-radius: var(--radius-sm);
  background: var(--color-surface-1); }
.op-resp-row.info { --r: var(--color-brand-info); }
.op-resp-row.success { --r: var(--color-brand-success); }
.op-resp-row.redirect { --r: #a78bfa; }
.op-resp-row.client { --r: var(--color-brand-warning); }
.op-resp-row.server { --r: var(--color-brand-danger); }
.op-resp-row.default { --r: var(--color-border); }
.op-resp-row .code { font-family: var(--font-family-monospace); font-weight: 700; color: var(--r, var(--color-text-primary)); }
.op-resp-row .desc { color: var(--color-text-secondary); overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.op-resp-row .hits, .op-resp-row .avg { text-align: right; font-variant-numeric: tabular-nums; }
.op-resp-row .avg { color: var(--color-text-secondary); }
.op-resp-row .avg .unit { margin-left: 2px; font-size: 11px; }
.op-resp-row.never { opacity: .55; }
.op-resp-row.never .avg { font-style: italic; }
.op-resp-row.undocumented { border-left-style: dashed; background: transparent; border-top: 1px dashed var(--color-border-subtle);
  border-right: 1px dashed var(--color-border-subtle); border-bottom: 1px dashed var(--color-border-subtle); }

/* Examples */
.op-examples-group-head { margin-top: var(--space-sm); color: var(--color-text-secondary); font-size: var(--font-size-xs); }
.op-examples-group-head b { color: var(--color-text-primary); font-family: var(--font-family-monospace); }
.op-example { display: grid; grid-template-columns: 10px minmax(0, 1fr) minmax(0, 220px); gap: var(--space-sm); align-items: start;
  margin-top: 3px; padding: 5px 10px; background: var(--color-surface-1); border-radius: var(--radius-sm); }
.op-example .dot { width: 8px; height: 8px; margin-top: 6px; border-radius: 50%; background: var(--color-brand-success); }
.op-example.unused .dot { background: transparent; border: 1.5px solid var(--color-brand-danger); }
.op-example.unused .value { color: var(--color-text-secondary); }
.op-example .value { font-family: var(--font-family-monospace); font-size: var(--font-size-xs); white-space: pre-wrap;
  word-break: break-all; max-height: 12em; overflow: auto; }
.op-example .source { text-align: right; color: var(--color-text-secondary); font-family: var(--font-family-monospace);
  font-size: var(--font-size-xs); overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.op-example .leaf { color: var(--color-text-primary); }

/* Suggestions */
.suggestions-section { margin-top: var(--space-sm); padding: var(--space-sm) var(--space-md); background: var(--color-info-bg);
  border: 1px solid var(--color-info-border); border-radius: var(--radius-md); }
.suggestions-header { font-size: var(--font-size-xs); font-weight: 600; color: var(--color-brand-info); }
.suggestions-count { margin-left: 4px; padding: 0 7px; border-radius: 999px; background: var(--color-info-border); }
.suggestions-list { display: grid; grid-template-columns: repeat(auto-fill, minmax(260px, 1fr)); align-items: start; gap: var(--space-sm);
  margin-top: var(--space-sm); }
.suggestion-item { padding: var(--space-sm); background: var(--color-background); border: 1px solid var(--color-border-subtle);
  border-radius: var(--radius-md); }
.suggestion-label { margin-bottom: var(--space-xs); font-size: 11px; font-weight: 600; text-transform: uppercase; letter-spacing: .05em; }
.suggestion-positive .suggestion-polarity { color: var(--color-brand-success); }
.suggestion-negative .suggestion-polarity { color: var(--color-brand-danger); }
.suggestion-value-container { position: relative; }
.suggestion-value, .suggestion-value-full { margin: 0; padding: 6px 30px 6px 8px; font-family: var(--font-family-monospace); font-size: 11px;
  background: var(--color-surface-1); border-radius: var(--radius-sm); overflow-x: auto; }
.suggestion-value.truncated { -webkit-mask-image: linear-gradient(#000 70%, transparent); mask-image: linear-gradient(#000 70%, transparent); }
.suggestion-copy { position: absolute; z-index: 1; top: 4px; right: 4px; display: inline-flex; align-items: center; justify-content: center;
  width: 22px; height: 22px; padding: 0; color: var(--color-text-secondary); background: var(--color-surface-2);
  border: 1px solid var(--color-border-subtle); border-radius: var(--radius-sm); cursor: pointer; }
.suggestion-copy svg { width: 12px; height: 12px; }
.suggestion-copy:hover { color: var(--color-text-primary); }
.suggestion-copy.copied { color: var(--color-brand-success); border-color: var(--color-success-border); }
.suggestion-expand { display: inline-flex; align-items: center; gap: 4px; margin-top: 4px; padding: 0; font: inherit; font-size: 11px;
  color: var(--color-brand-info); background: none; border: 0; cursor: pointer; }
.suggestion-expand svg { width: 10px; height: 10px; transform: rotate(180deg); }
.suggestion-expand.expanded svg { transform: rotate(0deg); }

/* Footer */
.report-footer { display: flex; align-items: center; justify-content: space-between; max-width: 1240px; margin: 0 auto;
  padding: var(--space-lg); color: var(--color-text-secondary); font-size: var(--font-size-xs); border-top: 1px solid var(--color-border-subtle); }
.report-footer a { color: var(--color-text-secondary); text-decoration: none; }
.report-footer a:hover { color: var(--color-text-primary); }
.report-footer-brand { display: inline-flex; align-items: center; gap: 6px; font-weight: 600; }
.vm-footer-mark { width: 16px; height: 16px; }
.report-footer-version { font-weight: 400; font-family: var(--font-family-monospace); }

@media (max-width: 720px) {
  body { min-width: 0; }
  .container { padding: 0 var(--space-md); }
  .charts { grid-template-columns: repeat(2, minmax(0, 1fr)); }
  .mc-arc { display: none; }
  .mc-accent { display: block; }
  .accordion-header { grid-template-columns: 20px 64px minmax(0, 1fr) 16px; }
  .accordion-header .stat-stack, .accordion-header .coverage-cell { display: none; }
  .group-head { grid-template-columns: 16px minmax(0, 1fr) 52px; }
  .group-count, .group-bar { display: none; }
  .accordion > input:checked ~ .accordion-content .op-detail { padding-left: var(--space-md); }
}
)css";
}

}  // namespace vt::core::reports
