const UNITS = ['bytes', 'KB', 'MB', 'GB', 'TB'];

/** "1.5 KB": binary steps of 1024, at most one decimal above bytes, in the locale. */
export function formatSize(bytes, locale = undefined) {
  let value = Number(bytes);
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const number = new Intl.NumberFormat(locale, {
    maximumFractionDigits: unit === 0 ? 0 : 1,
  }).format(value);
  return `${number} ${UNITS[unit]}`;
}

/** Local date and time of a millisecond timestamp, ordered as the locale says. */
export function formatDate(milliseconds, locale = undefined) {
  return new Intl.DateTimeFormat(locale, {
    day: '2-digit',
    month: 'short',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
  }).format(new Date(milliseconds));
}
