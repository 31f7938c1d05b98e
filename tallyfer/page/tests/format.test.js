import { describe, expect, it } from 'vitest';
import { formatDate, formatSize } from '../src/lib/format.js';

describe('formatSize in en-US', () => {
  it.each([
    [0, '0 bytes'],
    [1, '1 bytes'],
    [1023, '1,023 bytes'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1048575, '1,024 KB'],
    [1048576, '1 MB'],
    [1610612736, '1.5 GB'],
    [1099511627776, '1 TB'],
    [1125899906842624, '1,024 TB'],
  ])('%d bytes reads "%s"', (bytes, text) => {
    expect(formatSize(bytes, 'en-US')).toBe(text);
  });

  it('uses the locale for separators', () => {
    expect(formatSize(1536, 'de-DE')).toBe('1,5 KB');
    expect(formatSize(1023, 'de-DE')).toBe('1.023 bytes');
  });
});

describe('formatDate', () => {
  // The test run's time zone is UTC (vite.config.js).
  it('shows two-digit day, short month, year and time with seconds', () => {
    expect(formatDate(Date.UTC(2024, 2, 5, 14, 3, 4), 'en-US')).toBe('Mar 05, 2024, 02:03:04 PM');
  });

  it('lets the locale choose order and clock', () => {
    expect(formatDate(Date.UTC(2024, 2, 5, 14, 3, 4), 'en-GB')).toBe('05 Mar 2024, 14:03:04');
  });

  it('handles times before 1970', () => {
    expect(formatDate(-1500, 'en-US')).toBe('Dec 31, 1969, 11:59:58 PM');
  });
});
