-- Schema of the driving-school database for Microsoft SQL Server.
-- Run by jiaxiao-setup; one statement per ';' at the end of a line, comments on lines of their own.
-- Columns named jx_rowid are hidden row keys: the windows never show them, the data layer updates
-- and deletes rows by them, so that two rows holding the same values stay apart.

-- Users of the system; pass holds an Argon2id hash string.
CREATE TABLE [admin] (
  [admin] nvarchar(50) NOT NULL PRIMARY KEY,
  [pass] nvarchar(255) NOT NULL DEFAULT N''
);

-- Departments.
CREATE TABLE [部门] (
  [名称] nvarchar(50) NOT NULL DEFAULT N'',
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);

-- Coaches.
CREATE TABLE [教练] (
  [名称] nvarchar(50) NOT NULL DEFAULT N'',
  [电话] nvarchar(50) NOT NULL DEFAULT N'',
  [性别] nvarchar(50) NOT NULL DEFAULT N'',
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);

-- Driving-licence grades and their fees.
CREATE TABLE [等级] (
  [名称] nvarchar(50) NULL,
  [金额] nvarchar(50) NULL,
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);

-- Vehicles: department, coach, licence plate (third), vehicle type. Two vehicles may hold the same
-- four values (and the same plate): the hidden key tells them apart, so a delete takes exactly one.
CREATE TABLE [车辆] (
  yx nvarchar(50) NULL,
  zy nvarchar(50) NULL,
  nj nvarchar(50) NULL,
  bj nvarchar(50) NULL,
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);

-- Trainees.
CREATE TABLE [受训人员信息] (
  xh nvarchar(20) NOT NULL PRIMARY KEY,
  xm nvarchar(50) NULL,
  xb nvarchar(50) NULL,
  jg nvarchar(50) NULL,
  yx nvarchar(50) NULL,
  zy nvarchar(50) NULL,
  nj nvarchar(50) NULL,
  bj nvarchar(50) NULL,
  [电话] nvarchar(50) NULL,
  [出生年月] nvarchar(50) NULL
);

-- Dormitory rooms: building and room number.
-- The key refuses a room entered twice, since duplicate rooms would double the dormitory statistics.
CREATE TABLE sskxx (
  sslh nvarchar(50) NOT NULL,
  ssh integer NOT NULL,
  PRIMARY KEY (sslh, ssh)
);

-- Accommodation: the room of each housed trainee, at most one per trainee.
CREATE TABLE zs (
  sslh nvarchar(50) NULL,
  ssh nvarchar(20) NULL,
  xh nvarchar(20) NOT NULL PRIMARY KEY
);

-- Dormitory rewards and penalties.
CREATE TABLE tab2 (
  ssh nvarchar(100) NULL,
  num2 nvarchar(100) NULL,
  num3 nvarchar(100) NULL,
  num4 nvarchar(100) NULL,
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);

-- Regulations.
CREATE TABLE [条例表] (
  [管理制度条例] nvarchar(500) NULL,
  [具体管理制度] nvarchar(500) NULL,
  [卫生标准] nvarchar(500) NULL,
  [卫生标准内容] nvarchar(500) NULL,
  [卫生评分] nvarchar(500) NULL,
  [违章] nvarchar(500) NULL,
  [违章处理办法] nvarchar(500) NULL,
  [违章评分] nvarchar(500) NULL,
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);

-- Housekeeping evaluations; the database stamps each row with the local time.
CREATE TABLE [内务信息表] (
  [学号] nvarchar(50) NULL,
  [个人评定] nvarchar(50) NULL,
  [寝室评定] nvarchar(50) NULL,
  [评定时间] datetime2(0) NULL DEFAULT sysdatetime(),
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);

-- Violations (read only for the program).
CREATE TABLE [违章情况表] (
  [学号] nvarchar(20) NULL,
  [违章] nvarchar(200) NULL
);

-- Grades; id is numbered by the database.
CREATE TABLE [成绩] (
  id bigint IDENTITY(1,1) PRIMARY KEY,
  [名称] nvarchar(50) NULL,
  [类型] nvarchar(50) NULL,
  [周数] nvarchar(50) NULL,
  [学期数] nvarchar(50) NULL,
  [安全成绩] nvarchar(50) NULL,
  [综合成绩] nvarchar(50) NULL
);

-- Wrong passwords typed in the login window, one row each: the user name, the time in UTC as text
-- (yyyy-MM-dd hh:mm:ss, the same on every backend) and the workstation's host name; never the
-- password. A correct password marks the user's rows cleared; the rows not cleared are the user's
-- wrong passwords in a row, after five of which the login waits. The program adds this table to a
-- database set up without it, at the first wrong password (jiaxiao-setup failures does too).
CREATE TABLE login_failure (
  id bigint IDENTITY(1,1) PRIMARY KEY,
  [admin] nvarchar(50) NOT NULL,
  failed_utc nvarchar(19) NOT NULL,
  workstation nvarchar(255) NOT NULL DEFAULT N'',
  cleared smallint NOT NULL DEFAULT 0
);
CREATE INDEX ix_login_failure_user ON login_failure ([admin], cleared);

-- The change log: one row for each row that a window (or jiaxiao-setup) inserted, updated or
-- deleted, written in the same transaction as the change: the time in UTC by the database's clock
-- (yyyy-MM-dd hh:mm:ss), the user logged in, the workstation, the table, the row's key and the old
-- and new values as JSON objects of texts (a password hash is never among them). The program adds
-- this table to a database set up without it ("jiaxiao-setup upgrade" does too).
CREATE TABLE change_log (
  id bigint IDENTITY(1,1) PRIMARY KEY,
  changed_utc nvarchar(19) NOT NULL DEFAULT convert(nvarchar(19), sysutcdatetime(), 120),
  user_name nvarchar(50) NOT NULL DEFAULT N'',
  workstation nvarchar(255) NOT NULL DEFAULT N'',
  table_name nvarchar(100) NOT NULL,
  row_key nvarchar(max) NOT NULL DEFAULT N'',
  action nvarchar(10) NOT NULL,
  old_values nvarchar(max) NULL,
  new_values nvarchar(max) NULL
);
CREATE INDEX ix_change_log_time ON change_log (changed_utc);

-- Entries of the change log that were undone: a delete put back by 恢复, an update taken back by
-- 撤销修改. The key allows one row per entry, so that an entry is undone once only, even when two
-- clients press the button at the same moment; the undoing write has an entry of its own in
-- change_log. note is what the log window shows beside the entry undone. Added with change_log.
CREATE TABLE change_log_undo (
  entry_id bigint NOT NULL PRIMARY KEY,
  undone_utc nvarchar(19) NOT NULL DEFAULT convert(nvarchar(19), sysutcdatetime(), 120),
  user_name nvarchar(50) NOT NULL DEFAULT N'',
  workstation nvarchar(255) NOT NULL DEFAULT N'',
  note nvarchar(100) NOT NULL DEFAULT N''
);

-- Batches of the change log: many changes made as one step (an import of a file), told once (who,
-- when, the file's name and SHA-256, how many rows each way) and undone as one. A batch's entries
-- are the change_log rows whose ids lie in its ranges. undone_utc and undone_by are set when the
-- batch is undone, once. Added with change_log.
CREATE TABLE change_batch (
  id bigint IDENTITY(1,1) PRIMARY KEY,
  started_utc nvarchar(19) NOT NULL DEFAULT convert(nvarchar(19), sysutcdatetime(), 120),
  user_name nvarchar(50) NOT NULL DEFAULT N'',
  workstation nvarchar(255) NOT NULL DEFAULT N'',
  kind nvarchar(20) NOT NULL,
  table_name nvarchar(100) NOT NULL,
  file_name nvarchar(255) NOT NULL DEFAULT N'',
  file_sha256 nvarchar(64) NOT NULL DEFAULT N'',
  inserted integer NOT NULL DEFAULT 0,
  updated integer NOT NULL DEFAULT 0,
  unchanged integer NOT NULL DEFAULT 0,
  refused integer NOT NULL DEFAULT 0,
  undone_utc nvarchar(19),
  undone_by nvarchar(50)
);
CREATE TABLE change_batch_range (
  batch_id bigint NOT NULL,
  first_entry bigint NOT NULL,
  last_entry bigint NOT NULL,
  PRIMARY KEY (batch_id, first_entry)
);
CREATE INDEX ix_change_batch_range_entry ON change_batch_range (first_entry);

-- Indexes on the columns the windows look rows up by.
CREATE INDEX ix_trainee_yx ON [受训人员信息] (yx);
CREATE INDEX ix_trainee_zy ON [受训人员信息] (zy);
CREATE INDEX ix_trainee_nj ON [受训人员信息] (nj);
CREATE INDEX ix_trainee_bj ON [受训人员信息] (bj);
CREATE INDEX ix_trainee_xm ON [受训人员信息] (xm);
CREATE INDEX ix_zs_room ON zs (sslh, ssh);
-- With every column the advanced query compares indexed, its alternatives are index look-ups.
CREATE INDEX ix_trainee_xb ON [受训人员信息] (xb);
CREATE INDEX ix_trainee_jg ON [受训人员信息] (jg);
CREATE INDEX ix_zs_ssh ON zs (ssh);
CREATE INDEX ix_violation_xh ON [违章情况表] ([学号]);
CREATE INDEX ix_vehicle_nj ON [车辆] (nj);

-- Business keys: a department's name is unique (a trainee's number is the primary key of its table).
-- "jiaxiao-setup keys" adds the same keys to a database made before them.
CREATE UNIQUE INDEX uq_department_name ON [部门] ([名称]);

-- ---- The school's own records (the 教学管理 menu) ----------------------------------------------
-- Dates are texts yyyy-MM-dd and times hh:mm, the same on every backend; the windows accept real
-- dates and times only. A trainee is referenced by number (a key of 受训人员信息). Coaches' names
-- and vehicles' plates are no keys of their registers (two coaches may share a name, two vehicles
-- a plate), so no foreign key can name them: the windows refuse a name or plate that the register
-- does not hold, in the transaction that writes the row, and the triggers at the end of this script
-- refuse to delete or rename the last coach or vehicle holding a name or plate that records name.
-- "jiaxiao-setup upgrade" adds these tables, with their seed rows, to a database made before them.

-- The rules' settings, which the school may change: 名称 is the setting, 值 its value.
CREATE TABLE [教学设置] (
  [名称] nvarchar(50) NOT NULL PRIMARY KEY,
  [值] nvarchar(50) NOT NULL,
  [说明] nvarchar(200) NULL
);
INSERT INTO [教学设置] ([名称], [值], [说明]) VALUES (N'最多预约次数', N'5', N'科目二、科目三各最多预约的次数；第五次不合格后已合格的科目作废');
INSERT INTO [教学设置] ([名称], [值], [说明]) VALUES (N'补考间隔天数', N'10', N'科目二、科目三不合格后，最早可在多少天后补考');
INSERT INTO [教学设置] ([名称], [值], [说明]) VALUES (N'学习证明有效年数', N'3', N'科目一合格后学习驾驶证明的有效年数；到期未考完的科目作废');
INSERT INTO [教学设置] ([名称], [值], [说明]) VALUES (N'每日最多学时', N'4', N'每名学员每天最多计入的学时');
INSERT INTO [教学设置] ([名称], [值], [说明]) VALUES (N'提醒天数', N'30', N'到期提醒提前的天数');

-- Required training hours per licence grade (等级.名称 as the trainee's record holds it) and stage.
-- The seed rows are plausible defaults only: the school checks them against the local rules.
CREATE TABLE [学时要求] (
  [等级] nvarchar(50) NOT NULL,
  [阶段] nvarchar(10) NOT NULL CHECK ([阶段] IN (N'第一阶段', N'第二阶段', N'第三阶段', N'第四阶段')),
  [学时] integer NOT NULL CHECK ([学时] >= 0),
  PRIMARY KEY ([等级], [阶段])
);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'C1', N'第一阶段', 12);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'C1', N'第二阶段', 16);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'C1', N'第三阶段', 24);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'C1', N'第四阶段', 10);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'C2', N'第一阶段', 12);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'C2', N'第二阶段', 14);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'C2', N'第三阶段', 24);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'C2', N'第四阶段', 10);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'B2', N'第一阶段', 14);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'B2', N'第二阶段', 22);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'B2', N'第三阶段', 36);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'B2', N'第四阶段', 12);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'A1', N'第一阶段', 14);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'A1', N'第二阶段', 24);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'A1', N'第三阶段', 40);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'A1', N'第四阶段', 12);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'D', N'第一阶段', 10);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'D', N'第二阶段', 8);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'D', N'第三阶段', 10);
INSERT INTO [学时要求] ([等级], [阶段], [学时]) VALUES (N'D', N'第四阶段', 6);

-- Exam attempts: one row per booking of a subject, with its date and result (待考 while booked).
CREATE TABLE [考试记录] (
  [学号] nvarchar(20) NOT NULL REFERENCES [受训人员信息] (xh),
  [科目] nvarchar(10) NOT NULL CHECK ([科目] IN (N'科目一', N'科目二', N'科目三', N'科目四')),
  [考试日期] nvarchar(10) NOT NULL,
  [结果] nvarchar(10) NOT NULL CHECK ([结果] IN (N'待考', N'合格', N'不合格', N'缺考')),
  [备注] nvarchar(100) NULL,
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);
-- A trainee's attempts from this index alone (the progress, the reminder board).
CREATE INDEX ix_exam_trainee ON [考试记录] ([学号], [考试日期], [科目], [结果]);
-- The reminder board and the pass rates read this index alone (the trainee's number is in it).
CREATE INDEX ix_exam_result ON [考试记录] ([科目], [结果], [考试日期], [学号]);

-- Training sessions: trainee, coach, vehicle (empty for a classroom stage), date, start and end,
-- stage, and the session's length in minutes (kept by the window from start and end).
CREATE TABLE [学时记录] (
  [学号] nvarchar(20) NOT NULL REFERENCES [受训人员信息] (xh),
  [教练] nvarchar(50) NOT NULL,
  [车牌] nvarchar(50) NOT NULL DEFAULT N'',
  [日期] nvarchar(10) NOT NULL,
  [开始] nvarchar(5) NOT NULL,
  [结束] nvarchar(5) NOT NULL,
  [阶段] nvarchar(10) NOT NULL CHECK ([阶段] IN (N'第一阶段', N'第二阶段', N'第三阶段', N'第四阶段')),
  [分钟] integer NOT NULL DEFAULT 0,
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);
CREATE INDEX ix_session_trainee ON [学时记录] ([学号], [日期]);
CREATE INDEX ix_session_coach ON [学时记录] ([教练], [日期]);
CREATE INDEX ix_session_vehicle ON [学时记录] ([车牌], [日期]);
CREATE INDEX ix_session_date ON [学时记录] ([日期]);

-- Vehicles' inspection (年检) and insurance expiry dates, one row per plate.
CREATE TABLE [车辆年检保险] (
  [车牌] nvarchar(50) NOT NULL PRIMARY KEY,
  [年检到期] nvarchar(10) NULL,
  [保险到期] nvarchar(10) NULL,
  [备注] nvarchar(100) NULL
);

-- The school's own details of a trainee, at most one row per trainee number: the resident ID number
-- (18 characters, its check digit verified), the enrolment date and the date of birth (yyyy-MM-dd)
-- and the phone, all texts, so that no number is ever turned into a figure. The register table
-- itself stays as it is; the trainee window edits both.
CREATE TABLE [学员资料] (
  xh nvarchar(20) NOT NULL PRIMARY KEY REFERENCES [受训人员信息] (xh),
  [身份证号] nvarchar(18) NULL,
  [报名日期] nvarchar(10) NULL,
  [电话] nvarchar(20) NULL,
  [出生年月] nvarchar(10) NULL
);
CREATE INDEX ix_details_id_number ON [学员资料] ([身份证号]);

-- Saved column matches of the import (文件 › 导入…), per target table: one a clerk named, shared
-- by all (owner ''), or 上次的设置, the last match each user ran (owner = that user). settings is a
-- JSON object: the file's header for each column, the mode, the key, the header row, the encoding
-- and the delimiter. "jiaxiao-setup upgrade" adds it to a database made before it.
CREATE TABLE import_profile (
  target nvarchar(50) NOT NULL,
  name nvarchar(50) NOT NULL,
  owner nvarchar(50) NOT NULL DEFAULT N'',
  settings nvarchar(max) NOT NULL,
  saved_by nvarchar(50) NOT NULL DEFAULT N'',
  saved_utc nvarchar(19) NOT NULL DEFAULT convert(nvarchar(19), sysutcdatetime(), 120),
  PRIMARY KEY (target, name, owner)
);

-- Fees and payments (the school's edition). Amounts are whole fen. Posted ledger lines are never
-- changed or deleted: a mistake is voided (作废, with reason, by whom, when) or corrected by a new
-- line. A discount (减免) names the charge it reduces and a refund (退款) the payment it returns
-- (关联). A trainee's balance and a charge's state are computed from the lines, never stored.
-- "jiaxiao-setup upgrade" adds these tables to a database made before them.

-- Fee items: what the school charges for, per licence grade (等级 '' = every grade).
CREATE TABLE [收费项目] (
  [名称] nvarchar(50) NOT NULL,
  [等级] nvarchar(50) NOT NULL DEFAULT N'',
  [金额] bigint NOT NULL CHECK ([金额] >= 0),
  [备注] nvarchar(100) NULL,
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);
CREATE UNIQUE INDEX uq_fee_item ON [收费项目] ([名称], [等级]);

-- A trainee's ledger: 收费 (a charge, with its due date for an instalment), 减免 (a discount or
-- waiver of a charge), 付款 (a payment, with its receipt number), 退款 (a refund of a payment).
-- 时间 is the database's clock in UTC (yyyy-MM-dd hh:mm:ss); 经手人 the user who wrote the line.
CREATE TABLE [学员账目] (
  [学号] nvarchar(20) NOT NULL REFERENCES [受训人员信息] (xh),
  [类别] nvarchar(10) NOT NULL CHECK ([类别] IN (N'收费', N'减免', N'付款', N'退款')),
  [项目] nvarchar(50) NOT NULL DEFAULT N'',
  [金额] bigint NOT NULL CHECK ([金额] > 0),
  [关联] bigint NULL REFERENCES [学员账目] (jx_rowid),
  [方式] nvarchar(10) NULL CHECK ([方式] IS NULL OR [方式] IN (N'现金', N'微信', N'支付宝', N'银行卡', N'其他')),
  [付款人] nvarchar(50) NULL,
  [收据号] nvarchar(20) NULL,
  [到期日] nvarchar(10) NULL,
  [经手人] nvarchar(50) NOT NULL,
  [时间] nvarchar(19) NOT NULL,
  [备注] nvarchar(100) NULL,
  [作废] integer NOT NULL DEFAULT 0 CHECK ([作废] IN (0, 1)),
  [作废原因] nvarchar(100) NULL,
  [作废人] nvarchar(50) NULL,
  [作废时间] nvarchar(19) NULL,
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);
CREATE INDEX ix_ledger_trainee ON [学员账目] ([学号], jx_rowid);
CREATE INDEX ix_ledger_link ON [学员账目] ([关联]);
CREATE UNIQUE INDEX uq_ledger_receipt ON [学员账目] ([收据号]) WHERE [收据号] IS NOT NULL;
-- The day's close reads a day's lines by their time.
CREATE INDEX ix_ledger_time ON [学员账目] ([时间]);

-- The last receipt number given in each year: a payment's transaction raises it by one and takes
-- the new value, so that numbers run unbroken and two clerks never get the same one.
CREATE TABLE [收据计数] (
  [年份] integer NOT NULL PRIMARY KEY,
  [上一号] integer NOT NULL DEFAULT 0
);

-- Each printing of a receipt: the first is the receipt, every later one a reprint (补打).
CREATE TABLE [收据打印] (
  [收据号] nvarchar(20) NOT NULL,
  [经手人] nvarchar(50) NOT NULL,
  [时间] nvarchar(19) NOT NULL,
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);
CREATE INDEX ix_receipt_print ON [收据打印] ([收据号]);

-- The course package of each licence grade: the fee items (收费项目.名称, the grade's own or one of
-- every grade) that enrolling a trainee of that grade offers to charge together.
CREATE TABLE [课程套餐] (
  [等级] nvarchar(50) NOT NULL,
  [项目] nvarchar(50) NOT NULL,
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);
CREATE UNIQUE INDEX uq_package_item ON [课程套餐] ([等级], [项目]);

-- The fee rules' settings, which the school may change: 名称 is the setting, 值 a whole number.
CREATE TABLE [收费设置] (
  [名称] nvarchar(50) NOT NULL PRIMARY KEY,
  [值] nvarchar(50) NOT NULL,
  [说明] nvarchar(200) NULL
);
INSERT INTO [收费设置] ([名称], [值], [说明]) VALUES (N'补考收费', N'1', N'考试不合格或缺考时收取该科目的补考费（收费项目“科目二补考费”等，没有时用“补考费”）：1 收取，0 不收');
INSERT INTO [收费设置] ([名称], [值], [说明]) VALUES (N'单笔金额上限', N'1000000', N'一笔收费、减免、付款或退款最多的金额（元）；超过的当作输入错误拒绝');
INSERT INTO [收费设置] ([名称], [值], [说明]) VALUES (N'未过科目一退费比例', N'80', N'退学时尚未通过科目一：退还已交套餐费用的百分之几');
INSERT INTO [收费设置] ([名称], [值], [说明]) VALUES (N'已过科目一退费比例', N'60', N'退学时已通过科目一：退还已交套餐费用的百分之几');
INSERT INTO [收费设置] ([名称], [值], [说明]) VALUES (N'已过科目二退费比例', N'30', N'退学时已通过科目二：退还已交套餐费用的百分之几');
INSERT INTO [收费设置] ([名称], [值], [说明]) VALUES (N'已过科目三退费比例', N'10', N'退学时已通过科目三：退还已交套餐费用的百分之几');

-- What a charge that followed the training was for: 套餐 (the package at enrolment), 补考 (the exam
-- attempt 记录 of 考试记录), 超学时 (分钟 beyond the grade's required hours). A cause is charged once.
-- 账目 is the ledger line's key, written in the same transaction as the line; no foreign key, so
-- that this table never stands in the way of dropping or re-making the ledger's own table.
CREATE TABLE [收费依据] (
  [账目] bigint NOT NULL,
  [学号] nvarchar(20) NOT NULL,
  [依据] nvarchar(10) NOT NULL CHECK ([依据] IN (N'套餐', N'补考', N'超学时')),
  [记录] bigint NULL,
  [分钟] integer NOT NULL DEFAULT 0,
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);
CREATE INDEX ix_fee_cause ON [收费依据] ([学号], [依据]);

-- A closed day (日结): the school's day (yyyy-MM-dd, the database's clock in the office's time
-- zone), who closed it and when (UTC), and the totals it closed with. While its row is here no
-- payment or refund is written on that day, and a correction of its cash goes onto an open day.
-- The day is the key: of two clerks closing it at once, one row stays.
CREATE TABLE [日结] (
  [日期] nvarchar(10) NOT NULL,
  [收款笔数] integer NOT NULL DEFAULT 0,
  [收款金额] bigint NOT NULL DEFAULT 0,
  [退款笔数] integer NOT NULL DEFAULT 0,
  [退款金额] bigint NOT NULL DEFAULT 0,
  [首张收据] nvarchar(20),
  [末张收据] nvarchar(20),
  [经手人] nvarchar(50) NOT NULL,
  [时间] nvarchar(19) NOT NULL,
  jx_rowid bigint IDENTITY(1,1) PRIMARY KEY
);
CREATE UNIQUE INDEX uq_day_close ON [日结] ([日期]);

-- Each trainee's standing as the ledger's lines give it: what the trainee owes, and the first
-- instalment (a charge with a due date) not paid whole, with what is left of it. Never written but
-- from the lines: every write of a trainee's lines rewrites the trainee's row from all of them in
-- the same transaction, so the arrears list and the reminder board need not sum the whole ledger.
-- 排序日期 is 应缴日期, or 9999-12-31 without one: the arrears list's order, read through the index
-- of those who owe, so that its first page comes without sorting them all.
CREATE TABLE [学员欠费] (
  [学号] nvarchar(20) NOT NULL PRIMARY KEY,
  [欠费分] bigint NOT NULL DEFAULT 0,
  [应缴项目] nvarchar(50),
  [应缴日期] nvarchar(10),
  [排序日期] nvarchar(10) NOT NULL DEFAULT N'9999-12-31',
  [应缴分] bigint
);
CREATE INDEX ix_standing_owed ON [学员欠费] ([排序日期], [学号]) WHERE [欠费分] > 0;
CREATE INDEX ix_standing_due ON [学员欠费] ([应缴日期]);

-- Who may do what (the school's edition): roles, each a grid of areas (登记信息, 教学记录,
-- 本人学员学时, 收费, 导入, 用户与权限, 备份与修改记录, 设置) by rights (查看, 新增, 修改, 删除),
-- one role per user and exceptions per user that grant (允许 = 1) or deny (0) one cell. 管理员 may
-- do everything whatever its rows say, and neither it nor the other built-in roles (内置 = 1) can
-- be removed or renamed; 版本 rises with every change, so that two administrators editing one role
-- at once do not overwrite each other. A user without a row in 用户角色 (or with no role there) is
-- treated as 只读; 教练 links a user to a coach of the register, whose sessions 本人学员学时 covers.
-- "jiaxiao-setup upgrade" adds these tables and makes every user of the database an administrator.
CREATE TABLE [角色] (
  [名称] nvarchar(50) NOT NULL PRIMARY KEY,
  [内置] integer NOT NULL DEFAULT 0 CHECK ([内置] IN (0, 1)),
  [版本] integer NOT NULL DEFAULT 1
);
INSERT INTO [角色] ([名称], [内置], [版本]) VALUES (N'管理员', 1, 1);
INSERT INTO [角色] ([名称], [内置], [版本]) VALUES (N'前台', 1, 1);
INSERT INTO [角色] ([名称], [内置], [版本]) VALUES (N'财务', 1, 1);
INSERT INTO [角色] ([名称], [内置], [版本]) VALUES (N'教练', 1, 1);
INSERT INTO [角色] ([名称], [内置], [版本]) VALUES (N'只读', 1, 1);
CREATE TABLE [角色权限] (
  [角色] nvarchar(50) NOT NULL,
  [范围] nvarchar(20) NOT NULL,
  [权限] nvarchar(10) NOT NULL CHECK ([权限] IN (N'查看', N'新增', N'修改', N'删除')),
  PRIMARY KEY ([角色], [范围], [权限])
);
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'前台', N'登记信息', N'查看');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'前台', N'登记信息', N'新增');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'前台', N'登记信息', N'修改');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'前台', N'教学记录', N'查看');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'前台', N'教学记录', N'新增');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'前台', N'教学记录', N'修改');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'财务', N'收费', N'查看');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'财务', N'收费', N'新增');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'财务', N'收费', N'修改');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'财务', N'收费', N'删除');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'财务', N'登记信息', N'查看');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'教练', N'登记信息', N'查看');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'教练', N'教学记录', N'查看');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'教练', N'本人学员学时', N'查看');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'教练', N'本人学员学时', N'新增');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'教练', N'本人学员学时', N'修改');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'只读', N'登记信息', N'查看');
INSERT INTO [角色权限] ([角色], [范围], [权限]) VALUES (N'只读', N'教学记录', N'查看');
CREATE TABLE [用户角色] (
  [用户] nvarchar(50) NOT NULL PRIMARY KEY,
  [角色] nvarchar(50) NULL,
  [教练] nvarchar(50) NULL
);
CREATE TABLE [用户例外] (
  [用户] nvarchar(50) NOT NULL,
  [范围] nvarchar(20) NOT NULL,
  [权限] nvarchar(10) NOT NULL CHECK ([权限] IN (N'查看', N'新增', N'修改', N'删除')),
  [允许] integer NOT NULL CHECK ([允许] IN (0, 1)),
  PRIMARY KEY ([用户], [范围], [权限])
);

-- A coach's name and a vehicle's plate that the school's records name stay in their registers:
-- deleting or renaming the last coach or vehicle that holds it is refused while sessions or a
-- vehicle's dates name it (another row of the same name or plate keeps them pointing at something).
-- The tables that name it are held until the change commits, so that a session written meanwhile
-- is seen or waits. "jiaxiao-setup upgrade" adds these to a database made before them.
CREATE TRIGGER jx_coach_in_use ON [教练] AFTER DELETE, UPDATE AS
BEGIN
  SET NOCOUNT ON
  DECLARE @name nvarchar(50), @sessions int, @message nvarchar(400)
  SELECT TOP 1 @name = d.[名称] FROM deleted d
  WHERE NOT EXISTS (SELECT 1 FROM [教练] c WHERE c.[名称] = d.[名称])
    AND EXISTS (SELECT 1 FROM [学时记录] s WITH (TABLOCK, HOLDLOCK) WHERE s.[教练] = d.[名称])
  IF @name IS NOT NULL
  BEGIN
    SELECT @sessions = count(*) FROM [学时记录] WHERE [教练] = @name
    SET @message = N'该教练“' + @name + N'”有 ' + CAST(@sessions AS nvarchar(12)) + N' 条学时记录，不能'
      + CASE WHEN EXISTS (SELECT 1 FROM inserted) THEN N'改名' ELSE N'删除' END
    ;THROW 50000, @message, 1
  END
END;
CREATE TRIGGER jx_vehicle_in_use ON [车辆] AFTER DELETE, UPDATE AS
BEGIN
  SET NOCOUNT ON
  DECLARE @plate nvarchar(50), @sessions int, @dates int, @message nvarchar(400)
  SELECT TOP 1 @plate = d.nj FROM deleted d
  WHERE d.nj <> N'' AND NOT EXISTS (SELECT 1 FROM [车辆] v WHERE v.nj = d.nj)
    AND (EXISTS (SELECT 1 FROM [学时记录] s WITH (TABLOCK, HOLDLOCK) WHERE s.[车牌] = d.nj)
      OR EXISTS (SELECT 1 FROM [车辆年检保险] r WITH (TABLOCK, HOLDLOCK) WHERE r.[车牌] = d.nj))
  IF @plate IS NOT NULL
  BEGIN
    SELECT @sessions = count(*) FROM [学时记录] WHERE [车牌] = @plate
    SELECT @dates = count(*) FROM [车辆年检保险] WHERE [车牌] = @plate
    SET @message = N'该车辆“' + @plate + N'”有 '
      + CASE WHEN @sessions > 0 THEN CAST(@sessions AS nvarchar(12)) + N' 条学时记录' ELSE N'' END
      + CASE WHEN @sessions > 0 AND @dates > 0 THEN N'、' ELSE N'' END
      + CASE WHEN @dates > 0 THEN CAST(@dates AS nvarchar(12)) + N' 条年检保险记录' ELSE N'' END
      + N'，不能' + CASE WHEN EXISTS (SELECT 1 FROM inserted) THEN N'改牌照' ELSE N'删除' END
    ;THROW 50000, @message, 1
  END
END;
