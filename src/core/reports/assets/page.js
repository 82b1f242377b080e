
document.addEventListener('DOMContentLoaded', function () {
  'use strict';
  var body = document.body;
  var each = function (selector, fn) { Array.prototype.forEach.call(document.querySelectorAll(selector), fn); };

  // A link to a group opens it.
  if (location.hash.indexOf('#group-') === 0) {
    var group = document.getElementById(location.hash.slice(1));
    if (group && group.tagName === 'DETAILS') group.open = true;
  }

  // Component links: open everything around the target before the browser scrolls to it.
  document.addEventListener('click', function (event) {
    var link = event.target.closest ? event.target.closest('.ref-link') : null;
    if (!link) return;
    var href = link.getAttribute('href') || '';
    if (href.charAt(0) !== '#') return;
    var target = document.getElementById(href.slice(1));
    for (var node = target; node; node = node.parentElement) {
      if (node.tagName === 'DETAILS') node.open = true;
      if (node.classList.contains('accordion')) {
        var box = node.querySelector('input[type="checkbox"]');
        if (box) box.checked = true;
      }
    }
  });

  // Cell tooltips are made on first hover rather than written for every cell.
  document.addEventListener('mouseover', function (event) {
    var cell = event.target.closest ? event.target.closest('.sv-row .cell') : null;
    if (!cell || cell.classList.contains('empty') || cell.hasAttribute('data-tip')) return;
    var side = cell.classList.contains('v') ? 'Valid' : 'Invalid';
    var tip = '';
    if (cell.classList.contains('hit')) {
      var n = cell.textContent.trim();
      tip = side + ' hit - ' + n + (n === '1' ? ' time' : ' times');
    } else if (cell.classList.contains('miss')) {
      tip = side + ' never tested';
    } else if (cell.classList.contains('na')) {
      tip = side + ' not applicable for this keyword';
    }
    if (tip) cell.setAttribute('data-tip', tip);
  });

  // Age of the report.
  var plural = function (n, unit) { return n + ' ' + unit + (n === 1 ? '' : 's') + ' ago'; };
  var age = function (seconds) {
    if (seconds < 45) return 'just now';
    if (seconds < 3600) return plural(Math.max(1, Math.round(seconds / 60)), 'minute');
    if (seconds < 86400) return plural(Math.max(1, Math.floor(seconds / 3600)), 'hour');
    if (seconds < 86400 * 30) return plural(Math.max(1, Math.floor(seconds / 86400)), 'day');
    if (seconds < 86400 * 365) return plural(Math.max(1, Math.floor(seconds / (86400 * 30))), 'month');
    return plural(Math.max(1, Math.floor(seconds / (86400 * 365))), 'year');
  };
  each('.time[data-iso]', function (time) {
    var stamp = Date.parse(time.getAttribute('data-iso'));
    var rel = time.querySelector('.rel');
    if (rel && !isNaN(stamp)) rel.textContent = age((Date.now() - stamp) / 1000);
  });

  var accordions = Array.prototype.slice.call(document.querySelectorAll('.accordion'));
  var chips = Array.prototype.slice.call(document.querySelectorAll('.filter-chip'));
  var emptyState = document.getElementById('empty-state');

  var isVisible = function (accordion) {
    if (accordion.hasAttribute('data-search-hide')) return false;
    if (!body.hasAttribute('data-show-' + accordion.getAttribute('data-covered'))) return false;
    return accordion.getAttribute('data-deprecated') !== 'true' || body.hasAttribute('data-show-deprecated');
  };

  var refresh = function () {
    var anyVisible = false;
    each('details.group', function (group) {
      var visible = Array.prototype.some.call(group.querySelectorAll('.accordion'), isVisible);
      if (visible) group.removeAttribute('data-empty'); else group.setAttribute('data-empty', '');
      anyVisible = anyVisible || visible;
    });
    if (!emptyState) return;
    if (accordions.length === 0 || anyVisible) {
      emptyState.style.display = 'none';
      return;
    }
    var anyChip = chips.some(function (chip) { return chip.classList.contains('on'); });
    document.getElementById('empty-state-title').textContent = anyChip ? 'No operations match' : 'Nothing to show';
    document.getElementById('empty-state-msg').textContent = anyChip
      ? 'Try clearing the search or enabling more filters.'
      : 'Turn on at least one filter to see operations.';
    emptyState.style.display = '';
  };

  // Search over the path templates.
  var input = document.getElementById('search-input');
  var searchBar = document.querySelector('.search-bar');
  var applySearch = function () {
    var text = input ? input.value.trim().toLowerCase() : '';
    accordions.forEach(function (accordion) {
      var path = accordion.querySelector('.operation.path');
      var haystack = path ? (path.getAttribute('data-search') || '').toLowerCase() : '';
      if (haystack.indexOf(text) !== -1) accordion.removeAttribute('data-search-hide');
      else accordion.setAttribute('data-search-hide', '');
    });
    if (searchBar) searchBar.classList.toggle('has-value', text !== '');
    refresh();
  };
  if (input) {
    var pending = null;
    input.addEventListener('input', function () {
      clearTimeout(pending);
      pending = setTimeout(applySearch, 150);
    });
    var clear = document.querySelector('.search-bar .clear-btn');
    if (clear) clear.addEventListener('click', function () {
      clearTimeout(pending);
      input.value = '';
      applySearch();
      input.focus();
    });
  }

  // Coverage filters, kept in the address as ?filter=covered,partial,...
  var setChip = function (chip, on) {
    chip.classList.toggle('on', on);
    chip.setAttribute('aria-pressed', on ? 'true' : 'false');
    var attribute = 'data-show-' + chip.getAttribute('data-filter');
    if (on) body.setAttribute(attribute, ''); else body.removeAttribute(attribute);
  };
  var storeFilters = function () {
    var active = chips.filter(function (chip) { return chip.classList.contains('on'); })
      .map(function (chip) { return chip.getAttribute('data-filter'); }).join(',');
    try {
      var url = new URL(window.location.href);
      if (active === 'covered,partial,uncovered') url.searchParams.delete('filter');
      else url.searchParams.set('filter', active);
      url.search = url.searchParams.toString().replace(/%2C/g, ',');
      history.replaceState(history.state, '', url.toString());
    } catch (error) { /* an address that cannot be rewritten keeps its old query */ }
  };
  var requested = null;
  try { requested = new URL(window.location.href).searchParams.get('filter'); } catch (error) { requested = null; }
  if (requested !== null) {
    var names = requested.split(',');
    chips.forEach(function (chip) { setChip(chip, names.indexOf(chip.getAttribute('data-filter')) !== -1); });
  }
  chips.forEach(function (chip) {
    chip.addEventListener('click', function () {
      setChip(chip, !chip.classList.contains('on'));
      storeFilters();
      refresh();
    });
  });

  // Expand or collapse every operation at once.
  var toggleAll = document.getElementById('toggle-all');
  if (toggleAll) {
    var expanded = false;
    toggleAll.addEventListener('click', function () {
      expanded = !expanded;
      each('.accordion > input[type="checkbox"]', function (box) { box.checked = expanded; });
      document.getElementById('toggle-text').textContent = expanded ? 'Collapse all' : 'Expand all';
      document.getElementById('toggle-icon').classList.toggle('rotated', expanded);
    });
  }

  // Suggested values: copy to the clipboard, expand long ones.
  document.addEventListener('click', function (event) {
    if (!event.target.closest) return;
    var copy = event.target.closest('.suggestion-copy');
    if (copy) {
      var done = function () {
        copy.classList.add('copied');
        setTimeout(function () { copy.classList.remove('copied'); }, 1500);
      };
      try {
        navigator.clipboard.writeText(copy.getAttribute('data-value') || '').then(done, function (error) {
          console.error('Failed to copy:', error);
        });
      } catch (error) {
        console.error('Failed to copy:', error);
      }
      return;
    }
    var expand = event.target.closest('.suggestion-expand');
    if (!expand) return;
    var container = expand.closest('.suggestion-value-container');
    var wrapper = container && container.querySelector('.suggestion-value-wrapper');
    var full = container && container.querySelector('.suggestion-value-full');
    if (!wrapper || !full) return;
    var open = !expand.classList.contains('expanded');
    wrapper.style.display = open ? 'none' : '';
    full.style.display = open ? '' : 'none';
    expand.classList.toggle('expanded', open);
    expand.lastChild.nodeValue = open ? 'Show less' : 'Show more';
  });

  applySearch();
});
